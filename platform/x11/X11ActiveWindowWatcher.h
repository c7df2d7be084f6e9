#pragma once

#include "platform/ClientToolkit.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <thread>

namespace platform::x11 {

// The active top-level window and what it says about its owner.
struct ActiveWindowFacts
{
    quint64 window = 0; // 0 when none is active
    qint64 pid = -1;
    QString windowClass;
    QString windowInstance;
    ClientToolkit toolkit = ClientToolkit::Unknown; // from the owner's process, where it runs here
    friend bool operator==(const ActiveWindowFacts &, const ActiveWindowFacts &) = default;
};

// Follows _NET_ACTIVE_WINDOW on the root window from a thread of its own, over a connection of
// its own: each change is read together with the new window's WM_CLASS and _NET_WM_PID and
// handed to `changed`, on that thread. The first call reports the window active at the start.
// The toolkit of the window's owner is read there too, from the process the X server names as
// the owner (X-Resource extension) and its /proc/PID/maps, once per window.
class ActiveWindowWatcher
{
public:
    using Changed = std::function<void(const ActiveWindowFacts &)>;

    ActiveWindowWatcher(QByteArray displayName, Changed changed);
    // Stops the thread and closes the connection; `changed` is not called afterwards.
    ~ActiveWindowWatcher();
    ActiveWindowWatcher(const ActiveWindowWatcher &) = delete;
    ActiveWindowWatcher &operator=(const ActiveWindowWatcher &) = delete;

private:
    void run();

    QByteArray m_displayName;
    Changed m_changed;
    int m_wake = -1; // an eventfd that tells the thread to stop
    std::thread m_thread;
};

} // namespace platform::x11
