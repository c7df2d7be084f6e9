/*
 * Turns a key that an input method is handed (keysym, keycode, and the state before the key) into
 * the engine's KeyEvent. A modifier key gives a flags-changed event that carries the state after
 * it. Any other press gives a key-down with the flags from before it and the characters its keysym
 * types. Any other release gives nothing.
 */
#include "platform/wayland/KeyTranslation.h"

#include "platform/VirtualKeys.h"

#include <QString>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace platform::wayland {

namespace {

// The state bit a modifier key sets, 0 for other keys. Caps Lock is told apart: it toggles.
quint32 stateBitOfModifierKey(quint32 keyval)
{
    switch (keyval) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
        return ModifierState::Shift;
    case XKB_KEY_Caps_Lock:
        return ModifierState::Lock;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
        return ModifierState::Control;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
        return ModifierState::Mod1;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
    case XKB_KEY_Hyper_L:
    case XKB_KEY_Hyper_R:
        // Super and Hyper set both the X11 Mod4 bit and IBus's Super bit, and modifierFlags reads
        // either one as Super.
        return ModifierState::Mod4 | ModifierState::Super;
    case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_Mode_switch:
        return ModifierState::Mod5;
    case XKB_KEY_Num_Lock:
        return ModifierState::Mod2;
    }
    return 0;
}

bool isDeadKey(quint32 keyval)
{
    // Every keysym from dead_grave to dead_greek counts as dead, and a dead key types no character
    // of its own.
    return keyval >= XKB_KEY_dead_grave && keyval <= XKB_KEY_dead_greek;
}

std::optional<QString> charactersOf(quint32 keyval)
{
    // A character from functionKeyCharacter wins, and it is checked before the dead-key and
    // control-character tests.
    if (const char16_t function = functionKeyCharacter(keyval))
        return QString(QChar(function));
    if (isDeadKey(keyval))
        return std::nullopt;
    const quint32 codePoint = xkb_keysym_to_utf32(keyval);
    // Return, Tab, Backspace and Escape map to control characters: they type nothing. A keysym
    // naming half of a UTF-16 surrogate pair is no character a field can hold.
    if (codePoint == 0 || codePoint < 0x20 || codePoint == 0x7f || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return std::nullopt;
    // Not QString::fromUcs4, which would take U+FEFF for a byte-order mark and drop it.
    return QStringView(QChar::fromUcs4(char32_t(codePoint))).toString();
}

} // namespace

quint64 modifierFlags(quint32 state)
{
    quint64 flags = 0;
    if (state & ModifierState::Control)
        flags |= ModifierFlag::Control;
    // Meta counts as Alt and Hyper as Super; Mod2 (Num Lock) and Mod5 (AltGr) give no flag.
    if (state & (ModifierState::Mod1 | ModifierState::Meta))
        flags |= ModifierFlag::Alt;
    if (state & (ModifierState::Mod4 | ModifierState::Super | ModifierState::Hyper))
        flags |= ModifierFlag::Super;
    if (state & ModifierState::Shift)
        flags |= ModifierFlag::Shift;
    if (state & ModifierState::Lock)
        flags |= ModifierFlag::CapsLock;
    return flags;
}

std::optional<KeyEvent> translateKey(quint32 keyval, quint32 keycode, quint32 state)
{
    const bool press = !(state & ModifierState::Release);
    // The release bit is removed so that it never reaches modifierFlags.
    const quint32 before = state & ~ModifierState::Release;
    KeyEvent event;
    event.keyCode = virtualKeyForKeysym(keyval, keycode);

    if (const quint32 bit = stateBitOfModifierKey(keyval)) {
        quint32 after = before;
        // Caps Lock toggles on a press and is left alone on its release. With Lock set before the
        // press, `after` loses Lock and CapsLock turns off. For Shift, a press with state 0 gives
        // Shift, and a release with Shift set gives 0.
        if (bit == ModifierState::Lock) {
            if (press)
                after ^= ModifierState::Lock;
        } else if (press) {
            after |= bit;
        } else {
            after &= ~bit;
        }
        event.type = KeyEvent::FlagsChanged;
        event.modifierFlags = modifierFlags(after);
        return event;
    }
    if (!press)
        return std::nullopt;
    event.type = KeyEvent::KeyDown;
    // Flags come from the state the key was typed in, not from any change it makes.
    event.modifierFlags = modifierFlags(before);
    event.characters = charactersOf(keyval);
    return event;
}

} // namespace platform::wayland
