#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// What has the keyboard focus, as the window system last reported it. Kept current off the
// key path (its own connection / thread); reading it never waits on the window system.
struct FocusState
{
    quint64 window = 0;       // the active top-level window (X11: _NET_ACTIVE_WINDOW), 0 when none
    qint64 pid = -1;          // its owner's process id where known
    QString windowClass;      // WM_CLASS class of the active window ("XTerm", "Gnome-terminal"), empty when unknown
    QString windowInstance;   // WM_CLASS instance ("xterm", "gnome-terminal-server")
    bool ownWindow = false;   // a window of this process
    bool passwordField = false; // the focused object is a password field (AT-SPI role)
    friend bool operator==(const FocusState &, const FocusState &) = default;
};

class FocusTracker
{
public:
    virtual ~FocusTracker() = default;
    // The last reported state. Main thread; never waits.
    virtual FocusState current() const = 0;
};

} // namespace platform
