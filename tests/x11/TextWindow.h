#pragma once

// A window of our own, placed exactly where asked (no window manager decoration or placement),
// showing black lines of text on white, or a plain colour: what a test puts on screen to be read.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRasterWindow>
#include <QStringList>

class TextWindow : public QRasterWindow
{
public:
    TextWindow(QRect geometry, QStringList lines, QColor background = Qt::white)
        : m_lines(std::move(lines)), m_background(background)
    {
        setFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), m_background);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        painter.setFont(font);
        painter.setPen(Qt::black);
        int y = 45;
        for (const QString &line : m_lines) {
            painter.drawText(20, y, line);
            y += 44;
        }
    }

private:
    QStringList m_lines;
    QColor m_background;
};
