#pragma once

// The key table every backend shares: physical key positions (evdev codes, as the kernel, X11,
// IBus and Wayland compositors all number them) and the ANSI virtual key codes the engine reasons
// about. Pure data, any thread.
#include <QtGlobal>

#include <optional>

namespace platform {

// Keys with no ANSI virtual key code (media keys, most vendor keys) get this code, which no rule
// of the engine looks at.
inline constexpr quint16 unknownVirtualKey = 0xffff;

// The virtual key at the physical position of an evdev key code (X keycode minus 8). Modifier
// keys are named by the flag they carry (Control, Alt, Super).
quint16 virtualKeyForEvdev(unsigned evdevCode);
// The virtual key a keysym means, for a key at an evdev code of a keymap that may be any
// (a virtual keyboard's, an on-screen keyboard's, a layout's): function, editing and modifier
// keysyms and the characters of a US keyboard name their own key wherever the keymap puts them;
// other characters (another script's letters, dead keys, shifted symbols) are read by the
// position of the character key they are on, so a Cyrillic layout's Ctrl+С still copies; a key
// that is none of these is unknownVirtualKey.
quint16 virtualKeyForKeysym(quint32 keysym, unsigned evdevCode);
// The evdev code of the key at the virtual key's position (the left one of a pair).
std::optional<unsigned> evdevForVirtualKey(quint16 virtualKey);
// The character the key at the virtual key's position types on a US layout, as a keysym (for
// letters, digits and punctuation the keysym is the code point); 0 for other keys.
quint32 usKeysymForVirtualKey(quint16 virtualKey);
// The private-use code point (U+F700 range) standing for a function, arrow or editing key's
// keysym; 0 when the keysym is none of those.
char16_t functionKeyCharacter(quint32 keysym);

} // namespace platform
