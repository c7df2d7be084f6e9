#include "platform/x11/X11FocusTracker.h"

#include "platform/x11/X11SessionQueries.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace platform::x11 {

namespace {

// How long a newly active window has to report its focused field before the bus is asked about it.
constexpr std::chrono::milliseconds settleTime{250};
constexpr std::chrono::milliseconds recheckTime{1000};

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
    m_settle.setSingleShot(true);
    QObject::connect(&m_settle, &QTimer::timeout, &m_context, [this] { askAboutWindow(); });
    // The watchers' threads hand over to the main thread, where the state lives.
    m_accessibleWatcher = std::make_unique<desktop::AtspiFocusWatcher>(
        [displayName](Deadline until) { return displayAccessibilityBus(displayName, until); },
        [this](const desktop::AccessibleFocus &focus) {
            QMetaObject::invokeMethod(
                &m_context, [this, focus] { accessibleFocusChanged(focus); }, Qt::QueuedConnection);
        },
        [this](const QString &unavailable) {
            QMetaObject::invokeMethod(
                &m_context, [this, unavailable] { availabilityChanged(unavailable); }, Qt::QueuedConnection);
        });
    m_windowWatcher = std::make_unique<ActiveWindowWatcher>(std::move(displayName), [this](const ActiveWindowFacts &facts) {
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
    if (moved) {
        // Whatever was focused before belongs to another window: its role says nothing of this
        // one's field, nor does an answer still on its way about it.
        ++m_field;
        m_eventsBefore = m_lastEvent;
        m_accessible = {};
        m_heardSinceWindowChange = false;
        m_roleAwaited = m_listening && facts.window != 0;
        if (m_roleAwaited)
            m_settle.start(settleTime);
        else
            m_settle.stop();
    }
    publish(moved);
}

void X11FocusTracker::accessibleFocusChanged(const desktop::AccessibleFocus &focus)
{
    m_lastEvent = std::max(m_lastEvent, focus.event);
    if (focus.event <= m_eventsBefore)
        return; // sent before the window changed
    const bool newEvent = focus.event != m_accessible.event;
    // The first event after a window change names the field the window's keys went to since;
    // every later one is another field.
    if (newEvent && (m_heardSinceWindowChange || !m_roleAwaited))
        ++m_field;
    m_heardSinceWindowChange = true;
    m_accessible = focus;
    m_roleAwaited = !focus.roleKnown;
    m_settle.stop();
    publish(true);
}

void X11FocusTracker::availabilityChanged(const QString &unavailable)
{
    const bool wasListening = m_listening;
    m_listening = unavailable.isEmpty();
    m_rolesUnavailable = unavailable;
    if (!m_listening && m_roleAwaited) {
        // Nothing can be told without the bus: fields count as ordinary ones, and the state says why.
        m_roleAwaited = false;
        m_settle.stop();
    }
    publish(true);
    if (m_listening && !wasListening && !m_roleAwaited && m_window.window != 0 && !m_accessible.object.isValid())
        lookUpFocusedObject();
}

// The bus was not heard when the field took the focus (Vireot started, or the bus came back,
// after it did): the bus names the focused object, so that its text can be read. What is known
// of the field's role is left as it is.
void X11FocusTracker::lookUpFocusedObject()
{
    const quint64 field = m_field;
    const quint64 lastEvent = m_lastEvent;
    m_accessibleWatcher->askAboutActiveWindow(m_window.pid, [this, field, lastEvent](std::optional<desktop::ActiveWindowFocus> known) {
        QMetaObject::invokeMethod(
            &m_context,
            [this, field, lastEvent, known] {
                // Another field, or a focus event of its own since, knows better.
                if (!known || field != m_field || lastEvent != m_lastEvent || m_accessible.object.isValid())
                    return;
                m_accessible.object = known->focused;
            },
            Qt::QueuedConnection);
    });
}

// No focus event came: either the window's application is not on the bus (nothing will come),
// or its event came before the window change was seen. The bus tells which, and in the second
// case which field has the focus.
void X11FocusTracker::askAboutWindow()
{
    if (!m_roleAwaited || m_heardSinceWindowChange)
        return;
    const quint64 field = m_field;
    m_accessibleWatcher->askAboutActiveWindow(m_window.pid, [this, field](std::optional<desktop::ActiveWindowFocus> known) {
        QMetaObject::invokeMethod(
            &m_context,
            [this, field, known] {
                if (field != m_field || !m_roleAwaited || m_heardSinceWindowChange)
                    return;
                if (!known) {
                    m_settle.start(recheckTime); // the bus did not answer in time: ask again
                    return;
                }
                if (known->onBus && !known->passwordField)
                    return; // on the bus with no field focused yet: its focus event will tell
                m_roleAwaited = false;
                m_accessible = {};
                m_accessible.roleKnown = true;
                m_accessible.passwordField = known->passwordField.value_or(false);
                m_accessible.object = known->focused;
                publish(true);
            },
            Qt::QueuedConnection);
    });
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
    state.passwordField = m_accessible.roleKnown && m_accessible.passwordField;
    state.roleKnown = !m_roleAwaited;
    state.field = m_field;
    state.rolesUnavailable = m_rolesUnavailable;
    m_state = state;
    if (moved)
        notifyFocusMoved(m_state);
}

} // namespace platform::x11
