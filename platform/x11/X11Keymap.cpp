#include "platform/x11/X11Keymap.h"

#include "platform/VirtualKeys.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include "platform/x11/X11InputXlib.h"

namespace platform::x11 {

namespace {

bool isDeadKey(xkb_keysym_t keysym)
{
    return keysym >= XKB_KEY_dead_grave && keysym <= XKB_KEY_dead_greek;
}

// The standard modifier mapping, for keymaps that come without a server.
unsigned standardModifierOf(xkb_keysym_t keysym)
{
    switch (keysym) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
        return X11Keymap::ShiftBit;
    case XKB_KEY_Caps_Lock:
        return X11Keymap::LockBit;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
        return X11Keymap::ControlBit;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
        return X11Keymap::Mod1Bit;
    case XKB_KEY_Num_Lock:
        return X11Keymap::Mod2Bit;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
    case XKB_KEY_Hyper_L:
    case XKB_KEY_Hyper_R:
        return X11Keymap::Mod4Bit;
    case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_Mode_switch:
        return X11Keymap::Mod5Bit;
    }
    return 0;
}

xkb_keysym_t firstKeysym(xkb_keymap *keymap, xkb_keycode_t keycode, xkb_layout_index_t layout)
{
    const xkb_keysym_t *syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms);
    return n > 0 ? syms[0] : XKB_KEY_NoSymbol;
}

} // namespace

X11Keymap::X11Keymap() = default;

X11Keymap::~X11Keymap()
{
    if (m_compose)
        xkb_compose_state_unref(m_compose);
    if (m_composeTable)
        xkb_compose_table_unref(m_composeTable);
    if (m_scratch)
        xkb_state_unref(m_scratch);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::unique_ptr<X11Keymap> X11Keymap::load(Display *events, Compose compose)
{
    std::unique_ptr<X11Keymap> keymap(new X11Keymap);
    keymap->m_events = events;
    keymap->m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!keymap->m_context)
        return nullptr;

    keymap->m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(keymap->m_connection))
        return nullptr;
    if (!xkb_x11_setup_xkb_extension(keymap->m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    keymap->m_deviceId = xkb_x11_get_core_keyboard_device_id(keymap->m_connection);
    if (keymap->m_deviceId < 0)
        return nullptr;

    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(events, &opcode, &keymap->m_xkbEventBase, &error, &major, &minor))
        return nullptr;
    const unsigned long reloadOn = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(events, XkbUseCoreKbd, reloadOn | XkbStateNotifyMask, reloadOn);
    XkbSelectEventDetails(events, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);

    if (!keymap->reload())
        return nullptr;
    if (compose == Compose::Read)
        keymap->loadComposeTable();
    return keymap;
}

std::unique_ptr<X11Keymap> X11Keymap::fromNames(const char *layout, const char *variant)
{
    std::unique_ptr<X11Keymap> keymap(new X11Keymap);
    keymap->m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!keymap->m_context)
        return nullptr;
    const xkb_rule_names names{"evdev", "pc105", layout, variant, nullptr};
    keymap->m_keymap = xkb_keymap_new_from_names(keymap->m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap->m_keymap)
        return nullptr;
    keymap->m_scratch = xkb_state_new(keymap->m_keymap);
    keymap->loadModifierMappingFromKeysyms();
    keymap->assignModifierRoles();
    keymap->loadComposeTable();
    ++keymap->m_generation;
    return keymap;
}

// The user's locale decides the sequences (the same table their other programs use); a locale
// without a table of its own (C, POSIX, C.UTF-8) gets the general UTF-8 one.
void X11Keymap::loadComposeTable()
{
    QByteArray locale;
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = qgetenv(name);
        if (!locale.isEmpty())
            break;
    }
    if (locale.isEmpty()) {
        if (const char *current = std::setlocale(LC_CTYPE, nullptr))
            locale = current;
    }
    for (const QByteArray &candidate : {locale, QByteArray("en_US.UTF-8")}) {
        if (candidate.isEmpty())
            continue;
        m_composeTable = xkb_compose_table_new_from_locale(m_context, candidate.constData(), XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (m_composeTable)
            break;
    }
    if (m_composeTable)
        m_compose = xkb_compose_state_new(m_composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
}

void X11Keymap::resetCompose()
{
    if (m_compose)
        xkb_compose_state_reset(m_compose);
}

bool X11Keymap::reload()
{
    xkb_keymap *fresh = xkb_x11_keymap_new_from_device(m_context, m_connection, m_deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // Nothing is waited for on this connection; drop whatever the server sent meanwhile.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        std::free(event);
    if (!fresh)
        return false;
    if (m_scratch)
        xkb_state_unref(m_scratch);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = fresh;
    m_scratch = xkb_state_new(m_keymap);

    if (!loadModifierMappingFromServer())
        loadModifierMappingFromKeysyms();
    assignModifierRoles();

    XkbStateRec state{};
    if (m_events && XkbGetState(m_events, XkbUseCoreKbd, &state) == Success)
        m_group = state.group;
    ++m_generation;
    return true;
}

bool X11Keymap::loadModifierMappingFromServer()
{
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (!reply)
        return false;
    m_modifierMap.fill(0);
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            if (keycode != 0)
                m_modifierMap[keycode] |= quint8(1u << modifier);
        }
    }
    std::free(reply);
    return true;
}

void X11Keymap::loadModifierMappingFromKeysyms()
{
    m_modifierMap.fill(0);
    const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(m_keymap), 255);
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(m_keymap); keycode <= max; ++keycode)
        m_modifierMap[keycode] = quint8(standardModifierOf(firstKeysym(m_keymap, keycode, 0)));
}

// Which of Mod1 to Mod5 are Alt, Super, AltGr and Num Lock, from the keys mapped to them.
void X11Keymap::assignModifierRoles()
{
    unsigned alt = 0, super = 0, altGr = 0, numLock = 0;
    const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(m_keymap), 255);
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(m_keymap); keycode <= max; ++keycode) {
        const unsigned bits = m_modifierMap[keycode] & ~unsigned(ShiftBit | LockBit | ControlBit);
        if (!bits)
            continue;
        switch (firstKeysym(m_keymap, keycode, 0)) {
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_L:
        case XKB_KEY_Meta_R:
            alt |= bits;
            break;
        case XKB_KEY_Super_L:
        case XKB_KEY_Super_R:
        case XKB_KEY_Hyper_L:
        case XKB_KEY_Hyper_R:
            super |= bits;
            break;
        case XKB_KEY_ISO_Level3_Shift:
        case XKB_KEY_Mode_switch:
            altGr |= bits;
            break;
        case XKB_KEY_Num_Lock:
            numLock |= bits;
            break;
        }
    }
    m_altBits = alt ? alt : unsigned(Mod1Bit);
    m_superBits = super ? super : unsigned(Mod4Bit);
    m_altGrBits = altGr ? altGr : unsigned(Mod5Bit);
    m_numLockBits = numLock ? numLock : unsigned(Mod2Bit);
    // AltGr types characters; it never counts as Alt even where both share a bit.
    m_altBits &= ~m_altGrBits;
}

void X11Keymap::processPendingEvents()
{
    if (!m_events)
        return;
    bool changed = true;
    while (changed) {
        changed = false;
        while (XPending(m_events) > 0) {
            XEvent event;
            XNextEvent(m_events, &event);
            if (event.type == MappingNotify) {
                changed = true;
            } else if (event.type == m_xkbEventBase) {
                const auto &xkb = reinterpret_cast<const XkbEvent &>(event);
                if (xkb.any.xkb_type == XkbStateNotify)
                    m_group = unsigned(xkb.state.group);
                else if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify)
                    changed = true;
            }
        }
        // A layout switch sends several notifications; one reload covers them all. The reload
        // talks to the server, which may queue further notifications: go round again.
        if (changed)
            reload();
    }
}

quint64 X11Keymap::modifierFlags(unsigned coreState) const
{
    quint64 flags = 0;
    if (coreState & ControlBit)
        flags |= ModifierFlag::Control;
    if (coreState & m_altBits)
        flags |= ModifierFlag::Alt;
    if (coreState & m_superBits)
        flags |= ModifierFlag::Super;
    if (coreState & ShiftBit)
        flags |= ModifierFlag::Shift;
    if (coreState & LockBit)
        flags |= ModifierFlag::CapsLock;
    return flags;
}

unsigned X11Keymap::coreBitsFor(quint64 modifierFlags) const
{
    unsigned bits = 0;
    if (modifierFlags & ModifierFlag::Control)
        bits |= ControlBit;
    if (modifierFlags & ModifierFlag::Alt)
        bits |= m_altBits;
    if (modifierFlags & ModifierFlag::Super)
        bits |= m_superBits;
    if (modifierFlags & ModifierFlag::Shift)
        bits |= ShiftBit;
    return bits;
}

unsigned X11Keymap::modifiersOfKey(unsigned keycode) const
{
    return keycode < m_modifierMap.size() ? m_modifierMap[keycode] : 0;
}

std::optional<KeyEvent> X11Keymap::translate(unsigned keycode, bool press, unsigned coreState)
{
    KeyEvent event;
    event.keyCode = keycode >= 8 ? virtualKeyForEvdev(keycode - 8) : unknownVirtualKey;

    if (const unsigned keyBits = modifiersOfKey(keycode)) {
        // The state reported is the one before the key; the event carries the one after it.
        unsigned after = coreState;
        if (keyBits & LockBit) {
            if (press)
                after ^= LockBit; // Caps Lock toggles when pressed
        } else if (press) {
            after |= keyBits;
        } else {
            after &= ~keyBits;
        }
        event.type = KeyEvent::FlagsChanged;
        event.modifierFlags = modifierFlags(after);
        return event;
    }
    if (!press)
        return std::nullopt;
    event.type = KeyEvent::KeyDown;
    event.modifierFlags = modifierFlags(coreState);
    event.characters = charactersOf(keycode, coreState);
    return event;
}

std::optional<QString> X11Keymap::charactersOf(unsigned keycode, unsigned coreState)
{
    // Shift, Caps Lock, AltGr and Num Lock choose the character; Ctrl, Alt and Super do not.
    const unsigned held = coreState & (ShiftBit | m_altGrBits);
    const unsigned locked = coreState & (LockBit | m_numLockBits);
    // The group the key was typed in, as its own event says (XkbGroupForCoreState): the group
    // may have changed between keys that are read together.
    const unsigned group = (coreState >> 13) & 3u;
    xkb_state_update_mask(m_scratch, held, 0, locked, 0, 0, group);

    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(m_scratch, keycode);
    if (const char16_t function = functionKeyCharacter(keysym))
        return QString(QChar(function));

    // Shortcuts (Ctrl, Alt, Super) are not part of any sequence.
    const bool shortcut = coreState & (ControlBit | m_altBits | m_superBits);
    if (m_compose && !shortcut && xkb_compose_state_feed(m_compose, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(m_compose)) {
        case XKB_COMPOSE_COMPOSING:
            return std::nullopt;
        case XKB_COMPOSE_CANCELLED:
            // Like the toolkits: the key that broke the sequence types nothing.
            xkb_compose_state_reset(m_compose);
            return std::nullopt;
        case XKB_COMPOSE_COMPOSED: {
            char utf8[64];
            const int length = xkb_compose_state_get_utf8(m_compose, utf8, sizeof utf8);
            xkb_compose_state_reset(m_compose);
            if (length <= 0)
                return std::nullopt;
            return QString::fromUtf8(utf8, std::min<int>(length, sizeof utf8 - 1));
        }
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    if (isDeadKey(keysym))
        return std::nullopt;

    char utf8[64];
    const int length = xkb_state_key_get_utf8(m_scratch, keycode, utf8, sizeof utf8);
    if (length <= 0)
        return std::nullopt;
    QString characters = QString::fromUtf8(utf8, std::min<int>(length, sizeof utf8 - 1));
    characters.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (characters.isEmpty())
        return std::nullopt;
    return characters;
}

std::optional<unsigned> X11Keymap::keycodeTyping(quint32 keysym) const
{
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(m_keymap);
    const xkb_keycode_t min = xkb_keymap_min_keycode(m_keymap);
    const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(m_keymap), 255);
    const xkb_layout_index_t current = m_group < layouts ? m_group : 0;
    for (xkb_layout_index_t i = 0; i < layouts; ++i) {
        const xkb_layout_index_t layout = i == 0 ? current : (i <= current ? i - 1 : i);
        for (xkb_keycode_t keycode = min; keycode <= max; ++keycode) {
            if (layout < xkb_keymap_num_layouts_for_key(m_keymap, keycode)
                && firstKeysym(m_keymap, keycode, layout) == keysym)
                return keycode;
        }
    }
    return std::nullopt;
}

} // namespace platform::x11
