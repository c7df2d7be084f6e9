/*
 * Passes keys from the input method's thread to the main thread. deliver() takes a copy of the
 * handler pointer under the mutex and queues a call through m_mainThread, and that call checks
 * again that the handler is still installed. focusMoved() and toMainThread() use the same queue,
 * so work reaches the main thread in the order it was handed over.
 */
#include "platform/wayland/KeyHandOff.h"

#include <QMetaObject>

namespace platform::wayland {

quint64 KeyHandOff::install(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::make_shared<Handler>(std::move(handler));
    // Ids start at 1 and only grow, so remove() with the id of an older handler never clears a
    // newer one.
    m_handlerId = ++m_installed;
    return m_handlerId;
}

void KeyHandOff::remove(quint64 id)
{
    std::lock_guard lock(m_mutex);
    if (id != m_handlerId)
        return;
    m_handler.reset();
    m_handlerId = 0;
}

void KeyHandOff::setFocusHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_focusHandler = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
}

void KeyHandOff::deliver(const KeyEvent &event, quint64 field)
{
    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    if (!handler)
        return;
    toMainThread([this, handler, event, field] {
        {
            std::lock_guard lock(m_mutex);
            // Compared by pointer: a handler that was removed or replaced after the key was queued
            // gets nothing.
            if (m_handler != handler)
                return;
        }
        // A key that types text is the one that can complete a trigger: its field is the one a
        // reply asked for from now on belongs in.
        constexpr quint64 shortcutModifiers = ModifierFlag::Control | ModifierFlag::Super | ModifierFlag::Alt;
        // A Control+C, for example, leaves m_typingField as it was.
        if (event.type == KeyEvent::KeyDown && event.characters && !(event.modifierFlags & shortcutModifiers))
            m_typingField = field;
        (*handler)(event);
    });
}

void KeyHandOff::focusMoved()
{
    std::shared_ptr<std::function<void()>> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_focusHandler;
    }
    if (handler)
        toMainThread([handler] { (*handler)(); });
}

void KeyHandOff::toMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(&m_mainThread, std::move(work), Qt::QueuedConnection);
}

} // namespace platform::wayland
