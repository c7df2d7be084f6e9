#pragma once

#include "platform/KeyEvent.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace platform::wayland {

// How an input method's keys reach the engine: the input method sees them on a thread of its
// own and hands a copy of each to the key handler on the main thread, in order, with the field
// it was typed in. Every route's input method service holds one.
class KeyHandOff
{
public:
    using Handler = std::function<void(const KeyEvent &)>;

    // Main thread. Keys go to this handler from now on; remove() with the number returned stops
    // them. Monitoring moving from one view to another installs the new view's handler before
    // the old one is removed: the keys stay with the newest.
    quint64 install(Handler handler);
    // Main thread. Stops the keys, when `id` is still the handler they go to.
    void remove(quint64 id);
    // Called on the main thread each time the focus moves to a field or away from one, queued
    // ahead of the keys typed after the move. Set once, before any field can have the focus.
    void setFocusHandler(std::function<void()> handler);

    // Any thread: hands a key typed in `field` (the input method's number for the focused
    // field) to the handler on the main thread. A handler removed meanwhile gets no more keys.
    void deliver(const KeyEvent &event, quint64 field);
    // Any thread: tells the focus handler on the main thread.
    void focusMoved();
    // Any thread: runs `work` on the main thread, after the keys handed over before it.
    void toMainThread(std::function<void()> work);

    // The field the last key that typed text was typed in (main thread): the key that completes
    // a trigger is one, and a key typing text elsewhere after it means the reply is not placed
    // anyway.
    quint64 typingField() const { return m_typingField; }

private:
    QObject m_mainThread; // queued calls to the main thread are delivered through it
    mutable std::mutex m_mutex;
    std::shared_ptr<Handler> m_handler;
    quint64 m_handlerId = 0;
    quint64 m_installed = 0;
    std::shared_ptr<std::function<void()>> m_focusHandler;
    quint64 m_typingField = 0; // main thread
};

} // namespace platform::wayland
