#include "platform/x11/X11KeyInjector.h"

#include "platform/KeyEvent.h"
#include "platform/x11/X11InputDisplay.h"
#include "platform/x11/X11Keymap.h"
#include "platform/VirtualKeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <vector>

#include "platform/x11/X11InputXlib.h"

namespace platform::x11 {

struct X11KeyInjector::Connection
{
    DisplayPtr display;
    std::unique_ptr<X11Keymap> keymap;
};

namespace {

using Connection = X11KeyInjector::Connection;

struct ModifierKey
{
    quint64 flag;
    unsigned coreBit;
    quint32 keysym; // the key pressed for the flag when none with its bit is held
};

// The keys that stand for the engine's modifier flags.
std::array<ModifierKey, 4> modifierKeys(const X11Keymap &keymap)
{
    return {{
        {ModifierFlag::Control, keymap.coreBitsFor(ModifierFlag::Control), XKB_KEY_Control_L},
        {ModifierFlag::Alt, keymap.coreBitsFor(ModifierFlag::Alt), XKB_KEY_Alt_L},
        {ModifierFlag::Super, keymap.coreBitsFor(ModifierFlag::Super), XKB_KEY_Super_L},
        {ModifierFlag::Shift, keymap.coreBitsFor(ModifierFlag::Shift), XKB_KEY_Shift_L},
    }};
}

class X11KeyStroke : public KeyStroke
{
public:
    X11KeyStroke(std::shared_ptr<Connection> connection, unsigned keycode, quint64 modifierFlags)
        : m_connection(std::move(connection)), m_keycode(keycode), m_modifierFlags(modifierFlags)
    {
    }
    ~X11KeyStroke() override
    {
        if (m_down)
            postUp();
    }

    void postDown() override
    {
        if (m_down)
            return;
        Display *display = m_connection->display.get();
        X11Keymap &keymap = *m_connection->keymap;

        char held[32] = {};
        XQueryKeymap(display, held);
        const auto isHeld = [&](unsigned keycode) { return (held[keycode / 8] >> (keycode % 8)) & 1; };

        // Modifiers the user still holds would ride along with the shortcut: release them.
        const unsigned wanted = keymap.coreBitsFor(m_modifierFlags);
        unsigned heldBits = 0;
        for (unsigned keycode = 8; keycode < 256; ++keycode) {
            const unsigned bits = keymap.modifiersOfKey(keycode);
            if (!bits || !isHeld(keycode) || keycode == m_keycode)
                continue;
            if (bits & wanted)
                heldBits |= bits;
            else
                XTestFakeKeyEvent(display, keycode, False, CurrentTime);
        }
        // Press a key for each wanted modifier that is not held yet.
        for (const ModifierKey &modifier : modifierKeys(keymap)) {
            if (!(m_modifierFlags & modifier.flag) || !modifier.coreBit || (heldBits & modifier.coreBit))
                continue;
            if (const std::optional<unsigned> keycode = modifierKeycode(keymap, modifier)) {
                XTestFakeKeyEvent(display, *keycode, True, CurrentTime);
                m_pressedModifiers.push_back(*keycode);
            }
        }
        XTestFakeKeyEvent(display, m_keycode, True, CurrentTime);
        XFlush(display);
        m_down = true;
    }

    void postUp() override
    {
        Display *display = m_connection->display.get();
        XTestFakeKeyEvent(display, m_keycode, False, CurrentTime);
        for (auto it = m_pressedModifiers.rbegin(); it != m_pressedModifiers.rend(); ++it)
            XTestFakeKeyEvent(display, *it, False, CurrentTime);
        m_pressedModifiers.clear();
        XFlush(display);
        m_down = false;
    }

private:
    static std::optional<unsigned> modifierKeycode(const X11Keymap &keymap, const ModifierKey &modifier)
    {
        if (auto keycode = keymap.keycodeTyping(modifier.keysym); keycode && (keymap.modifiersOfKey(*keycode) & modifier.coreBit))
            return keycode;
        for (unsigned keycode = 8; keycode < 256; ++keycode) {
            if (keymap.modifiersOfKey(keycode) & modifier.coreBit)
                return keycode;
        }
        return std::nullopt;
    }

    std::shared_ptr<Connection> m_connection;
    unsigned m_keycode;
    quint64 m_modifierFlags;
    std::vector<unsigned> m_pressedModifiers;
    bool m_down = false;
};

} // namespace

X11KeyInjector::X11KeyInjector()
{
    // Opening the connections and reading the keymap takes milliseconds, more on a busy server;
    // done now, at start-up, it is not part of the first paste.
    connection();
}

X11KeyInjector::~X11KeyInjector() = default;

std::shared_ptr<X11KeyInjector::Connection> X11KeyInjector::connection()
{
    if (m_connection)
        return m_connection;
    auto connection = std::make_shared<Connection>();
    connection->display = openInputDisplay();
    if (!connection->display)
        return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display.get(), &eventBase, &errorBase, &major, &minor))
        return nullptr;
    connection->keymap = X11Keymap::load(connection->display.get(), X11Keymap::Compose::Skip);
    if (!connection->keymap)
        return nullptr;
    m_connection = std::move(connection);
    return m_connection;
}

std::unique_ptr<KeyStroke> X11KeyInjector::createKeyStroke(quint16 virtualKey, quint64 modifierFlags)
{
    const std::shared_ptr<Connection> connection = this->connection();
    if (!connection)
        return nullptr;
    X11Keymap &keymap = *connection->keymap;
    keymap.processPendingEvents();

    // A key that types something is found by what it types, so the shortcut means the same on
    // every layout; other keys are found by their position.
    std::optional<unsigned> keycode;
    if (const quint32 keysym = usKeysymForVirtualKey(virtualKey))
        keycode = keymap.keycodeTyping(keysym);
    if (!keycode) {
        if (const std::optional<unsigned> evdev = evdevForVirtualKey(virtualKey))
            keycode = *evdev + 8;
    }
    if (!keycode || *keycode > 255)
        return nullptr;
    return std::make_unique<X11KeyStroke>(connection, *keycode, modifierFlags);
}

} // namespace platform::x11
