#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GCancellable GCancellable;

namespace platform::x11 {

// The object that took the keyboard focus, as its application told the accessibility bus.
struct AccessibleFocus
{
    bool passwordField = false; // role password text
    qint64 pid = -1;            // the application's process id, -1 when the bus does not say
};

// Listens for the focus events of every application on the accessibility bus (AT-SPI
// "object:state-changed:focused") on a thread of its own, with its own GLib main context and
// bus connection, and hands each newly focused object to `focused` on that thread. Applications
// that are not on the bus (accessibility off when they started, or no support) report nothing.
class AtspiFocusWatcher
{
public:
    using Focused = std::function<void(const AccessibleFocus &)>;

    // displayName: the X display whose AT_SPI_BUS property names the bus, when the environment
    // does not.
    AtspiFocusWatcher(QByteArray displayName, Focused focused);
    // Stops the thread; `focused` is not called afterwards.
    ~AtspiFocusWatcher();
    AtspiFocusWatcher(const AtspiFocusWatcher &) = delete;
    AtspiFocusWatcher &operator=(const AtspiFocusWatcher &) = delete;

    // Whether the listener is connected to the bus and registered for focus events; for tests.
    bool isListening() const { return m_listening; }

private:
    void run();

    QByteArray m_displayName;
    Focused m_focused;
    GMainContext *m_context = nullptr;
    // Cancelled when the watcher stops: ends the bus calls it is waiting on.
    GCancellable *m_cancel = nullptr;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_listening{false};
    std::thread m_thread;
};

} // namespace platform::x11
