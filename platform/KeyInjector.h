#pragma once

#include <QtGlobal>

#include <memory>

namespace platform {

// One key of a shortcut, ready to be posted: a key-down and a key-up that carry exactly the
// modifier flags the stroke was made with. Destroying a stroke whose key-down was posted posts
// its key-up, so no key is ever left held.
class KeyStroke
{
public:
    virtual ~KeyStroke() = default;
    virtual void postDown() = 0;
    virtual void postUp() = 0;
};

// Posts synthetic key events to the application that has the keyboard focus.
class KeyInjector
{
public:
    virtual ~KeyInjector() = default;
    // The virtual key is an ANSI virtual key code (see KeyEvent.h), the flags are ModifierFlag
    // values. Returns null when no event can be made for the key (unknown key, no display).
    virtual std::unique_ptr<KeyStroke> createKeyStroke(quint16 virtualKey, quint64 modifierFlags) = 0;
};

} // namespace platform
