#pragma once

#include <QElapsedTimer>
#include <QQuickView>
#include <QRect>
#include <QUrl>

// Where a popover of `size` goes for an anchor (the tray icon) on a screen whose usable area is
// `available`: below the anchor, centred on it, kept inside the area; above it when there is no
// room below (a tray at the bottom of the screen).
QRect popoverGeometry(const QRect &anchor, const QSize &size, const QRect &available);

// The transient popover under the tray icon: a frameless window that closes by itself when it
// loses focus (the user clicked elsewhere). Its QML content is built the first time it is shown
// and then kept, with whatever state the view holds.
class PopoverWindow : public QQuickView
{
    Q_OBJECT

public:
    static constexpr QSize contentSize{380, 385};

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

    QUrl m_source;
    QElapsedTimer m_closedByFocusLoss;
    QPoint m_pointerAtFocusLoss;
};
