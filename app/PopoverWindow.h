#pragma once

#include <QElapsedTimer>
#include <QQuickView>
#include <QRect>
#include <QUrl>

// Where a popover of `size` goes for an anchor (the tray icon, or the pointer where the tray does
// not say where its icon is) on a screen whose work area is `available`: below the anchor,
// centred on it; above it when there is no room below (a panel at the bottom of the screen), on
// the roomier side when neither has room. Always inside the work area, never over a panel: cut
// to the area's height where taller.
QRect popoverGeometry(const QRect &anchor, const QSize &size, const QRect &available);

// The transient popover under the tray icon: a frameless window that closes by itself when it
// loses focus (the user clicked elsewhere). Its QML content is built the first time it is shown
// and then kept, with whatever state the view holds. Its height is the content's (the view's
// implicit height), and it is placed again by its anchor when that changes.
class PopoverWindow : public QQuickView
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 380;
    // the height until the content says
    static constexpr int defaultContentHeight = 385;

    PopoverWindow(QQmlEngine *engine, QUrl source);

    // Shows the popover attached to the anchor rectangle (screen coordinates).
    void showRelativeTo(const QRect &anchor);
    void performClose();
    bool isShown() const { return isVisible(); }
    // True just after the popover closed because it lost focus to a click inside `area` (the tray
    // icon, on trays that take the focus): that click must not open it again at once.
    bool justClosedByFocusLossIn(const QRect &area) const;

private:
    void handleActiveChanged();
    // Sizes the window to its content and places it by the anchor.
    void place();

    QUrl m_source;
    QRect m_anchor;
    QElapsedTimer m_closedByFocusLoss;
    QPoint m_pointerAtFocusLoss;
};
