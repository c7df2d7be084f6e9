// Keys from an input method carry a keysym and the code a keymap puts it on, and a virtual
// keyboard's keymap may put any keysym on any code. Whatever the pair, a key that types a
// character must never be read as a key that edits or leaves the field, and a Latin letter names
// the key a US keyboard has it on: both compared with xkbcommon's own reading of the US layout.
#include "platform/VirtualKeys.h"
#include "platform/wayland/KeyTranslation.h"

#include <QList>

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace ModifierState = platform::wayland::ModifierState;
using platform::wayland::translateKey;

namespace {

// The evdev code each keysym of the US layout's first level is on, read from xkeyboard-config.
const std::map<quint32, unsigned> &usPositions()
{
    static const std::map<quint32, unsigned> positions = [] {
        std::map<quint32, unsigned> result;
        xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names{"evdev", "pc105", "us", nullptr, nullptr};
        xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap)
            abort();
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
            const xkb_keysym_t *syms = nullptr;
            if (code >= 8 && xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms) == 1)
                result.emplace(syms[0], code - 8); // the first key wins, as with the keypad's twins
        }
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        return result;
    }();
    return positions;
}

bool leavesOrEdits(quint16 key)
{
    switch (key) {
    case KeyCode::Return:
    case KeyCode::KeypadEnter:
    case KeyCode::Tab:
    case KeyCode::BackSpace:
    case KeyCode::Escape:
    case KeyCode::Delete:
    case KeyCode::Insert:
    case KeyCode::Home:
    case KeyCode::End:
    case KeyCode::PageUp:
    case KeyCode::PageDown:
    case KeyCode::LeftArrow:
    case KeyCode::RightArrow:
    case KeyCode::UpArrow:
    case KeyCode::DownArrow:
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 10)
        return 0;
    quint32 keysym;
    quint16 evdev;
    quint32 state;
    memcpy(&keysym, data, 4);
    memcpy(&evdev, data + 4, 2);
    memcpy(&state, data + 6, 4);
    // Half the time a keysym of the printable range, where the interesting keys are.
    if (keysym & 0x80000000u)
        keysym &= 0x1ffff;
    state &= ~ModifierState::Release;

    const std::optional<KeyEvent> event = translateKey(keysym, evdev, state);
    if (!event)
        abort(); // a press always gives an event
    if (event->type != KeyEvent::KeyDown)
        return 0; // a modifier key
    const quint32 codePoint = xkb_keysym_to_utf32(keysym);
    const bool printable = codePoint >= 0x20 && codePoint != 0x7f && (codePoint < 0xF700 || codePoint > 0xF8FF);
    if (printable && leavesOrEdits(event->keyCode))
        abort();
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (surrogate && event->characters)
        abort();
    if (printable && !surrogate && event->characters && event->characters->toUcs4() != QList<uint>{codePoint})
        abort();
    quint32 lower = keysym;
    if (lower >= 'A' && lower <= 'Z')
        lower += 'a' - 'A';
    if (lower >= 'a' && lower <= 'z') {
        const auto position = usPositions().find(lower);
        if (position == usPositions().end() || event->keyCode != platform::virtualKeyForEvdev(position->second))
            abort();
    }
    return 0;
}
