#include "platform/x11/X11FocusTracker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace platform::x11 {

namespace {

// Qt sets _NET_WM_PID on its windows; a window created elsewhere for this process (a native
// dialog) still counts through its id.
bool isOwnWindow(const ActiveWindowFacts &facts)
{
    if (!facts.window)
        return false;
    if (facts.pid == QCoreApplication::applicationPid())
        return true;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (window->handle() && quint64(window->winId()) == facts.window)
            return true;
    }
    return false;
}

} // namespace

X11FocusTracker::X11FocusTracker(QByteArray displayName)
{
    m_windowWatcher = std::make_unique<ActiveWindowWatcher>(std::move(displayName), [this](const ActiveWindowFacts &facts) {
        // On the watcher's thread: hand over to the main thread, where the state lives.
        QMetaObject::invokeMethod(
            &m_context, [this, facts] { windowChanged(facts); }, Qt::QueuedConnection);
    });
}

X11FocusTracker::~X11FocusTracker()
{
    // The thread stops first; what it already queued is dropped with the context.
    m_windowWatcher.reset();
}

void X11FocusTracker::windowChanged(const ActiveWindowFacts &facts)
{
    const bool moved = facts.window != m_window.window;
    m_window = facts;
    publish(moved);
}

void X11FocusTracker::publish(bool moved)
{
    FocusState state;
    state.window = m_window.window;
    state.pid = m_window.pid;
    state.windowClass = m_window.windowClass;
    state.windowInstance = m_window.windowInstance;
    state.ownWindow = isOwnWindow(m_window);
    state.passwordField = m_state.passwordField;
    m_state = state;
    if (moved)
        notifyFocusMoved(m_state);
}

} // namespace platform::x11
