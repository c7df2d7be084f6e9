#pragma once

#include "platform/ClientToolkit.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// What has the keyboard focus, as the window system last reported it. Kept current off the
// key path (its own connection / thread); reading it never waits on the window system.
struct FocusState
{
    quint64 window = 0;       // the active top-level window (X11: _NET_ACTIVE_WINDOW), 0 when none
    qint64 pid = -1;          // its owner's process id where known
    QString windowClass;      // WM_CLASS class of the active window ("XTerm", "Gnome-terminal"), empty when unknown
    QString windowInstance;   // WM_CLASS instance ("xterm", "gnome-terminal-server")
    ClientToolkit toolkit = ClientToolkit::Unknown; // what the window's program is made with, from its process
    bool ownWindow = false;   // a window of this process
    bool passwordField = false; // the focused object is a password field (AT-SPI role)
    // False while the role of the field that just took the focus is still awaited: keys typed
    // meanwhile may be a password's, so they are held aside until it is known.
    bool roleKnown = true;
    // Raised each time another field or window takes the focus; the same while only what is
    // known of one field changes (its role arriving).
    quint64 field = 0;
    // Why password fields cannot be told apart now (no accessibility bus); empty when they can,
    // or while that is still being found out.
    QString rolesUnavailable;
    friend bool operator==(const FocusState &, const FocusState &) = default;
};

// Stops the calls of one listener when destroyed. May outlive the tracker.
class FocusSubscription
{
public:
    virtual ~FocusSubscription() = default;
};

class FocusTracker
{
public:
    // Called with the new state each time the focus moves (to another window, or to another
    // object inside the same window: the state may then equal the previous one) and each time
    // what is known of the focused field changes (its role arrived, the accessibility bus came
    // or went).
    using Listener = std::function<void(const FocusState &)>;

    virtual ~FocusTracker() = default;
    // The last reported state. Main thread; never waits.
    virtual FocusState current() const = 0;

    // The listener is called on the main thread, never from inside subscribe().
    std::unique_ptr<FocusSubscription> subscribe(Listener listener);

protected:
    // Implementations call this on the main thread after the focus moved.
    void notifyFocusMoved(const FocusState &state);

private:
    struct Listeners
    {
        std::vector<std::pair<int, std::shared_ptr<Listener>>> entries;
        int nextId = 0;
    };
    std::shared_ptr<Listeners> m_listeners = std::make_shared<Listeners>();
};

} // namespace platform
