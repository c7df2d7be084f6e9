#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// A keyboard event in the shape the engine reasons about: a key-down or a modifier change, the
// key by its physical position (ANSI virtual key codes) and the characters it types with
// Shift, Caps Lock and the layout applied but Control, Alt and Super ignored. The key source
// also reports presses of the pointer's buttons (not the wheel): a click may put the caret
// anywhere, so what was typed before it no longer continues.
struct KeyEvent
{
    enum Type : int {
        MouseDown = 1, // a pointer button; no key code, no characters
        KeyDown = 10,
        FlagsChanged = 12,
    };

    int type = KeyDown;
    quint64 modifierFlags = 0;
    quint16 keyCode = 0;
    std::optional<QString> characters; // absent for keys that type nothing
};

namespace KeyCode {
inline constexpr quint16 A = 0;
inline constexpr quint16 S = 1;
inline constexpr quint16 X = 7;
inline constexpr quint16 C = 8;
inline constexpr quint16 V = 9;
inline constexpr quint16 R = 15;
inline constexpr quint16 Y = 16;
inline constexpr quint16 T = 17;
inline constexpr quint16 Return = 36;
inline constexpr quint16 Tab = 48;
inline constexpr quint16 BackSpace = 51;
inline constexpr quint16 Escape = 53;
inline constexpr quint16 KeypadEnter = 76;
inline constexpr quint16 Insert = 114; // Help on a Mac keyboard
inline constexpr quint16 Home = 115;
inline constexpr quint16 PageUp = 116;
inline constexpr quint16 Delete = 117;
inline constexpr quint16 End = 119;
inline constexpr quint16 PageDown = 121;
inline constexpr quint16 LeftArrow = 123;
inline constexpr quint16 RightArrow = 124;
inline constexpr quint16 DownArrow = 125;
inline constexpr quint16 UpArrow = 126;
} // namespace KeyCode

namespace ModifierFlag {
inline constexpr quint64 CapsLock = 0x10000;
inline constexpr quint64 Shift = 0x20000;
inline constexpr quint64 Super = 0x40000;
inline constexpr quint64 Alt = 0x80000;
inline constexpr quint64 Control = 0x100000; // Ctrl: the shortcut key
} // namespace ModifierFlag
