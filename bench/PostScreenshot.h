#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

// A screenshot-like picture of a short post, 500 × 350 (the size stage 1 reads): dark text in two
// sizes on a light background. The recognition benchmarks all read this one image.
inline QImage postScreenshot()
{
    QImage image(500, 350, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(24, 40, QStringLiteral("Jordan Lee @jordanlee"));
    font.setBold(false);
    font.setPixelSize(17);
    painter.setFont(font);
    const QStringList lines{
        QStringLiteral("Shipping the new release of our editor today."),
        QStringLiteral("Faster start-up, a cleaner settings page and"),
        QStringLiteral("better search across large projects. Thanks to"),
        QStringLiteral("everyone who sent feedback during the beta."),
    };
    int y = 90;
    for (const QString &line : lines) {
        painter.drawText(24, y, line);
        y += 30;
    }
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(60, 60, 60));
    painter.drawText(24, 250, QStringLiteral("10:24 AM - Mar 3, 2025"));
    return image;
}
