#pragma once

#include <QMetaType>
#include <QString>

class QWindow;

// What a launcher hands a starting program so that the window it brings up may take the focus:
// the xdg-activation token on Wayland (XDG_ACTIVATION_TOKEN, which Mutter requires before it
// lets a window come to the front) and the startup-notification id on X11 (DESKTOP_STARTUP_ID).
// A second start of Vireot passes its own to the running instance, which raises its window
// with them.
struct WindowActivation
{
    QString token;
    QString startupId;

    bool isEmpty() const { return token.isEmpty() && startupId.isEmpty(); }
    bool operator==(const WindowActivation &) const = default;

    // What this process was started with (values that are not acceptable() are left out).
    static WindowActivation fromEnvironment();
    // A token or id is a short run of printable ASCII without spaces; anything else (from a
    // peer on the socket, say) is not passed to the window system.
    static bool acceptable(const QString &value);
};
Q_DECLARE_METATYPE(WindowActivation)

// Keeps the activation of the latest start for the next window brought to the front (it is
// used once, and only within a short while: launchers' tokens expire).
void setPendingActivation(const WindowActivation &activation);
// The pending activation, left pending (empty when none, or when it has expired).
WindowActivation pendingActivation();

// Brings the window to the front and asks for the focus, with the pending activation if there is
// one: the token goes to the window system as Qt's Wayland client reads it (the environment, just
// before requestActivate()), the startup id onto the window as _NET_STARTUP_ID on X11. Returns
// the activation used (empty when none was pending).
WindowActivation activateWindow(QWindow *window);
