#pragma once

#include "platform/KeyEvent.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>

typedef struct _XDisplay Display;
struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace platform::x11 {

// The keyboard's current keymap, modifier mapping and layout group, kept up to date from the
// server's XKB notifications, and the translation of X key events into engine key events.
class X11Keymap
{
public:
    // Core protocol modifier bits as they appear in an event's state.
    enum CoreModifier : unsigned {
        ShiftBit = 1u << 0,
        LockBit = 1u << 1,
        ControlBit = 1u << 2,
        Mod1Bit = 1u << 3,
        Mod2Bit = 1u << 4,
        Mod3Bit = 1u << 5,
        Mod4Bit = 1u << 6,
        Mod5Bit = 1u << 7,
    };

    // Loads the core keyboard's keymap from the server over a connection of its own, and asks
    // for keymap, mapping and group changes to be reported on `events`, a display the caller
    // keeps open for as long as this object lives. Null when the server cannot be reached.
    // Reading typed text needs the locale's compose table; sending keys does not, and parsing
    // the table takes milliseconds, so it is read only when asked for.
    enum class Compose { Read, Skip };
    static std::unique_ptr<X11Keymap> load(Display *events, Compose compose = Compose::Read);
    // A keymap compiled from layout names, without a server; for tests of the translation.
    static std::unique_ptr<X11Keymap> fromNames(const char *layout, const char *variant = nullptr);
    ~X11Keymap();
    X11Keymap(const X11Keymap &) = delete;
    X11Keymap &operator=(const X11Keymap &) = delete;

    // Reads the notifications queued on the events display and reloads what changed.
    void processPendingEvents();

    // The engine event for an X key press or release with the given core state (as the server
    // reports it: the state just before the key, with the layout group in bits 13 and 14).
    // Releases of ordinary keys give none. Dead keys and compose sequences go through the
    // compose table of the user's locale: the keys of an unfinished sequence type nothing, and
    // the key that completes it types the composed text.
    std::optional<KeyEvent> translate(unsigned keycode, bool press, unsigned coreState);
    // Forgets a compose sequence in progress (the focus moved, the pointer was clicked).
    void resetCompose();
    // The engine's modifier flags for a core state.
    quint64 modifierFlags(unsigned coreState) const;

    // The keycode whose first level types the keysym, looking in the current group first and
    // then in the others.
    std::optional<unsigned> keycodeTyping(quint32 keysym) const;
    // The core modifier bits a key sets, from the modifier mapping.
    unsigned modifiersOfKey(unsigned keycode) const;
    // The core modifier bit each engine flag stands for.
    unsigned coreBitsFor(quint64 modifierFlags) const;

    // The group the server last reported as locked; for posting keys. Typed keys are read in
    // the group their own event carries.
    unsigned group() const { return m_group; }
    void setGroup(unsigned group) { m_group = group; }
    // How many times the keymap was loaded; grows when the layout or mapping changes.
    int generation() const { return m_generation; }

private:
    X11Keymap();
    bool reload();
    void loadModifierMappingFromKeysyms();
    bool loadModifierMappingFromServer();
    void assignModifierRoles();
    std::optional<QString> charactersOf(unsigned keycode, unsigned coreState);
    void loadComposeTable();

    Display *m_events = nullptr;
    int m_xkbEventBase = -1;
    xcb_connection_t *m_connection = nullptr;
    int m_deviceId = -1;
    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xkb_state *m_scratch = nullptr; // set afresh for every lookup
    xkb_compose_table *m_composeTable = nullptr; // null where no table could be read
    xkb_compose_state *m_compose = nullptr;
    std::array<quint8, 256> m_modifierMap{}; // keycode -> core modifier bits
    unsigned m_altBits = Mod1Bit;
    unsigned m_superBits = Mod4Bit;
    unsigned m_altGrBits = Mod5Bit;
    unsigned m_numLockBits = Mod2Bit;
    unsigned m_group = 0;
    int m_generation = 0;
};

} // namespace platform::x11
