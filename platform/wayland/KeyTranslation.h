#pragma once

// Translation of the key events an input method is handed (an IBus engine's, a compositor's
// input method's) into the engine's key events, the same on every Wayland route.
#include "platform/KeyEvent.h"

#include <QtGlobal>

#include <optional>

namespace platform::wayland {

// Modifier state bits as IBus reports them with a key (IBusModifierType: X11's core state bits
// and IBus's own), the state just before the key; the compositor routes translate xkb's state
// into them.
namespace ModifierState {
inline constexpr quint32 Shift = 1u << 0;
inline constexpr quint32 Lock = 1u << 1;
inline constexpr quint32 Control = 1u << 2;
inline constexpr quint32 Mod1 = 1u << 3;  // Alt
inline constexpr quint32 Mod2 = 1u << 4;  // Num Lock
inline constexpr quint32 Mod4 = 1u << 6;  // Super
inline constexpr quint32 Mod5 = 1u << 7;  // AltGr (ISO Level 3)
inline constexpr quint32 Super = 1u << 26;
inline constexpr quint32 Hyper = 1u << 27;
inline constexpr quint32 Meta = 1u << 28;
inline constexpr quint32 Release = 1u << 30;
} // namespace ModifierState

// The engine's event for one key event: `keyval` is the keysym the client's keymap gives
// the key with the held modifiers applied, `keycode` the evdev code the keymap puts it on (a
// physical position only for a physical keyboard: a virtual keyboard brings a keymap of its
// own), `state` the modifier state before the key. The key is read by its keysym (see
// virtualKeyForKeysym). Modifier keys give a flags-changed event with
// the state after them; other releases give none. Control, Alt and Super are their
// own flags; AltGr is no flag (it types characters).
std::optional<KeyEvent> translateKey(quint32 keyval, quint32 keycode, quint32 state);

// The engine's modifier flags for a modifier state.
quint64 modifierFlags(quint32 state);

} // namespace platform::wayland
