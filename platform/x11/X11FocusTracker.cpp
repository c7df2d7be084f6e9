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
    // Qt knows at once when one of this process's windows takes the keyboard, even one the
    // window manager does not make the active window.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_ownWindowFocused = QGuiApplication::focusWindow() != nullptr;
        QObject::connect(application, &QGuiApplication::focusWindowChanged, &m_context, [this](QWindow *window) {
            const bool focused = window != nullptr;
            if (focused == m_ownWindowFocused)
                return;
            m_ownWindowFocused = focused;
            publish(true);
        });
    }
    m_accessibleWatcher = std::make_unique<AtspiFocusWatcher>(displayName, [this](const AccessibleFocus &focus) {
        QMetaObject::invokeMethod(
            &m_context, [this, focus] { accessibleFocusChanged(focus); }, Qt::QueuedConnection);
    });
    m_windowWatcher = std::make_unique<ActiveWindowWatcher>(std::move(displayName), [this](const ActiveWindowFacts &facts) {
        // On the watcher's thread: hand over to the main thread, where the state lives.
        QMetaObject::invokeMethod(
            &m_context, [this, facts] { windowChanged(facts); }, Qt::QueuedConnection);
    });
}

X11FocusTracker::~X11FocusTracker()
{
    // The threads stop first; what they already queued is dropped with the context.
    m_windowWatcher.reset();
    m_accessibleWatcher.reset();
}

void X11FocusTracker::windowChanged(const ActiveWindowFacts &facts)
{
    const bool moved = facts.window != m_window.window;
    m_window = facts;
    publish(moved);
}

void X11FocusTracker::accessibleFocusChanged(const AccessibleFocus &focus)
{
    m_accessible = focus;
    publish(true);
}

void X11FocusTracker::publish(bool moved)
{
    FocusState state;
    state.window = m_window.window;
    state.pid = m_window.pid;
    state.windowClass = m_window.windowClass;
    state.windowInstance = m_window.windowInstance;
    state.toolkit = m_window.toolkit;
    state.ownWindow = isOwnWindow(m_window) || m_ownWindowFocused;
    // The last focused object belongs to the active window's application unless both process
    // ids are known and differ (another window, of a program not on the accessibility bus,
    // came to the front). Where it cannot be told, a password field stays one.
    const bool sameApplication = m_accessible.pid <= 0 || m_window.pid <= 0 || m_accessible.pid == m_window.pid;
    state.passwordField = m_accessible.passwordField && sameApplication;
    m_state = state;
    if (moved)
        notifyFocusMoved(m_state);
}

} // namespace platform::x11
