#include "app/PopoverWindow.h"

#include "app/ActivationPolicy.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QRect popoverGeometry(const QRect &anchor, const QSize &size, const QRect &available)
{
    QRect popover(QPoint(0, 0), size);
    popover.moveLeft(anchor.left() + (anchor.width() - size.width()) / 2);
    if (anchor.bottom() + 1 + size.height() <= available.bottom() + 1 || anchor.top() - size.height() < available.top())
        popover.moveTop(anchor.bottom() + 1);
    else
        popover.moveBottom(anchor.top() - 1);
    if (popover.right() > available.right())
        popover.moveRight(available.right());
    if (popover.left() < available.left())
        popover.moveLeft(available.left());
    return popover;
}

PopoverWindow::PopoverWindow(QQmlEngine *engine, QUrl source)
    : QQuickView(engine, nullptr)
    , m_source(std::move(source))
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setMinimumSize(contentSize);
    setMaximumSize(contentSize);
    resize(contentSize);
    setTitle(QStringLiteral("Vireot menu"));
    connect(this, &QWindow::activeChanged, this, &PopoverWindow::handleActiveChanged);
}

void PopoverWindow::showRelativeTo(const QRect &anchor)
{
    if (source().isEmpty())
        setSource(m_source);
    QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    setGeometry(popoverGeometry(anchor, contentSize, screen->availableGeometry()));
    create();
    setSkipTaskbar(this, true);
    show();
    raise();
    // Focus lets the user type in the sign-in fields, and its loss is how the popover knows a
    // click landed elsewhere.
    requestActivate();
}

void PopoverWindow::performClose()
{
    hide();
}

bool PopoverWindow::justClosedByFocusLossIn(const QRect &area) const
{
    return m_closedByFocusLoss.isValid() && m_closedByFocusLoss.elapsed() < 500 && area.contains(m_pointerAtFocusLoss);
}

void PopoverWindow::handleActiveChanged()
{
    if (isActive() || !isVisible())
        return;
    m_closedByFocusLoss.start();
    m_pointerAtFocusLoss = QCursor::pos();
    hide();
}
