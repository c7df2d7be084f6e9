#include "app/PopoverWindow.h"

#include "app/ActivationPolicy.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

#include <algorithm>
#include <cmath>

QRect popoverGeometry(const QRect &anchor, const QSize &size, const QRect &available)
{
    QRect popover(QPoint(0, 0), size.boundedTo(available.size()));
    popover.moveLeft(anchor.left() + (anchor.width() - size.width()) / 2);
    const int roomBelow = available.bottom() - anchor.bottom();
    const int roomAbove = anchor.top() - available.top();
    if (roomBelow >= popover.height() || roomBelow >= roomAbove)
        popover.moveTop(anchor.bottom() + 1);
    else
        popover.moveBottom(anchor.top() - 1);
    // Inside the work area: an anchor in a panel, or beside a too-short side, moves it in.
    popover.moveRight(std::min(popover.right(), available.right()));
    popover.moveLeft(std::max(popover.left(), available.left()));
    popover.moveBottom(std::min(popover.bottom(), available.bottom()));
    popover.moveTop(std::max(popover.top(), available.top()));
    return popover;
}

PopoverWindow::PopoverWindow(QQmlEngine *engine, QUrl source)
    : QQuickView(engine, nullptr)
    , m_source(std::move(source))
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setResizeMode(QQuickView::SizeRootObjectToView);
    resize(contentWidth, defaultContentHeight);
    setTitle(QStringLiteral("Vireot menu"));
    connect(this, &QWindow::activeChanged, this, &PopoverWindow::handleActiveChanged);
}

void PopoverWindow::showRelativeTo(const QRect &anchor)
{
    if (source().isEmpty()) {
        setSource(m_source);
        if (QQuickItem *root = rootObject())
            connect(root, &QQuickItem::implicitHeightChanged, this, &PopoverWindow::place);
    }
    m_anchor = anchor;
    place();
    create();
    setSkipTaskbar(this, true);
    show();
    raise();
    // Focus lets the user type in the sign-in fields, and its loss is how the popover knows a
    // click landed elsewhere.
    requestActivate();
}

void PopoverWindow::place()
{
    if (m_anchor.isNull())
        return;
    QScreen *screen = QGuiApplication::screenAt(m_anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QQuickItem *root = rootObject();
    const int height = root && root->implicitHeight() > 0 ? int(std::ceil(root->implicitHeight())) : defaultContentHeight;
    const QRect geometry = popoverGeometry(m_anchor, QSize(contentWidth, height), screen->availableGeometry());
    // a fixed size, so that window managers offer no resizing
    setMinimumSize(geometry.size());
    setMaximumSize(geometry.size());
    setGeometry(geometry);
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
