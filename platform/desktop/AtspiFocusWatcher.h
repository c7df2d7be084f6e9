#pragma once

#include "platform/desktop/AtspiClient.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

namespace platform::desktop {

// The object that took the keyboard focus, as its application told the accessibility bus. Each
// focus event is reported twice: at once, with its role still unknown, and again when the
// application has answered what the object is.
struct AccessibleFocus
{
    quint64 event = 0;          // which focus event this is about, counted from 1
    bool roleKnown = false;
    bool passwordField = false; // role password text (or a role that could not be asked)
    AccessibleObject object;    // the focused object itself
};

// Listens for the focus events of every application on the accessibility bus (AT-SPI
// "object:state-changed:focused") on a thread of its own, with its own GLib main context and
// bus connection, and hands each newly focused object to `focused` on that thread. Applications
// that are not on the bus (accessibility off when they started, or no support) report nothing.
class AtspiFocusWatcher
{
public:
    using Focused = std::function<void(const AccessibleFocus &)>;
    // Why no focus events can be heard (no bus, or it does not answer); empty once they can.
    using Availability = std::function<void(const QString &unavailable)>;
    // What the bus knows of the active window; absent when it did not answer in time.
    using Known = std::function<void(std::optional<ActiveWindowFocus>)>;

    // displayBusAddress: where the display server names the bus, when the environment does not
    // (called on the watcher's thread). Both callbacks run on the watcher's thread.
    AtspiFocusWatcher(AtspiClient::DisplayBusAddress displayBusAddress, Focused focused,
                      Availability availability = {});
    // Stops the thread; no callback is called afterwards.
    ~AtspiFocusWatcher();
    AtspiFocusWatcher(const AtspiFocusWatcher &) = delete;
    AtspiFocusWatcher &operator=(const AtspiFocusWatcher &) = delete;

    // Whether the listener is connected to the bus and registered for focus events; for tests.
    bool isListening() const { return m_listening; }

    // Asks, on the watcher's thread, whether an application on the bus owns the process `pid`
    // or has an active window (one in its own PID namespace does not know its host pid), and
    // what its focused object is; hands the answer to `known` there (absent when not listening).
    void askAboutActiveWindow(qint64 pid, Known known);

private:
    void run();

    AtspiClient::DisplayBusAddress m_displayBusAddress;
    Focused m_focused;
    Availability m_availability;
    GDBusConnection *m_bus = nullptr; // the watcher's thread only
    GMainContext *m_context = nullptr;
    // Cancelled when the watcher stops: ends the bus calls it is waiting on.
    GCancellable *m_cancel = nullptr;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_listening{false};
    std::thread m_thread;
};

} // namespace platform::desktop
