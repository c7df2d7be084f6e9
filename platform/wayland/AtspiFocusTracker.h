#pragma once

#include "platform/FocusTracker.h"
#include "platform/WindowInfo.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

typedef struct _GMainContext GMainContext;

namespace platform::desktop {
class AtspiClient;
}

namespace platform::wayland {

// What has the focus in a Wayland session, from the accessibility bus: the compositor tells no
// other program which window is active, but every toolkit reports to AT-SPI which object took
// the focus. A thread of its own with its own GLib context listens for those events and asks
// the focused object for its role, application, process and window title; the main thread only
// ever reads the last answer. Also the window information of the session (the frontmost
// application and its title from the same events, the browser's address through AT-SPI).
class AtspiFocusTracker : public FocusTracker, public WindowInfo
{
public:
    AtspiFocusTracker();
    ~AtspiFocusTracker() override;

    FocusState current() const override;

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<WindowTitle> focusedWindowTitle() override;
    std::optional<QString> browserAddress(const QString &appId) override;
    // The address the browser with this app id shows in its window of `title`, owned by `pid`
    // (-1 when not known): the window in front as another source names it.
    std::optional<QString> browserAddressOf(const QString &appId, qint64 pid, const QString &title);

    // The input method saw the keyboard focus move to a field or away from one: a move the
    // accessibility bus may report later, or never (applications started before it was on).
    // Main thread.
    void fieldFocusMoved();

    // What the focused object's application calls itself (its program name), empty when unknown.
    QString applicationName() const;
    // Whether it is joined to the accessibility bus and hears focus events; for tests.
    bool isListening() const;

    struct Listener; // the GLib side, on the tracker's thread only

private:
    void run();
    void setAvailability(const QString &unavailable);
    // A focus event arrived: another field has the focus, its role not known yet. Tracker's thread.
    void focusEventStarted();
    void publish(FocusState state, QString applicationName, QString title, QString flatpakId);

    GMainContext *m_context = nullptr;
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<Listener> m_listener;
    std::thread m_thread;
    QObject m_mainThread;
    std::unique_ptr<desktop::AtspiClient> m_atspi;

    mutable std::mutex m_mutex;
    FocusState m_state;
    QString m_applicationName;
    QString m_title;
    QString m_flatpakId;
    bool m_known = false;
    bool m_listening = false; // joined to the accessibility bus
};

} // namespace platform::wayland
