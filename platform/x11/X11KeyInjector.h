#pragma once

#include "platform/KeyInjector.h"

#include <memory>

namespace platform::x11 {

// Posts keys through XTest to whichever window has the keyboard focus. The virtual key names
// the key by what it types on a US layout (so A is select-all on every layout) and is looked up
// in the current keymap.
class X11KeyInjector : public KeyInjector
{
public:
    X11KeyInjector();
    ~X11KeyInjector() override;

    std::unique_ptr<KeyStroke> createKeyStroke(quint16 virtualKey, quint64 modifierFlags) override;

    struct Connection;

private:
    // Connects when the injector is created and again on use after a failure; null while the
    // server is unreachable.
    std::shared_ptr<Connection> connection();

    std::shared_ptr<Connection> m_connection;
};

} // namespace platform::x11
