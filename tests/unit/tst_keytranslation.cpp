// The keys an IBus engine is handed, as a US and a German keyboard and a virtual keyboard with a
// keymap of its own produce them, become the engine's events: keys by what their keysym means,
// the Control, Alt and Super flags, the characters the layout types with Shift, Caps Lock and
// AltGr applied.
#include "platform/wayland/KeyTranslation.h"

#include <QTest>

#include "platform/VirtualKeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

using namespace platform::wayland;

namespace {

struct KeymapDeleter
{
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
struct ContextDeleter
{
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct StateDeleter
{
    void operator()(xkb_state *state) const { xkb_state_unref(state); }
};

// The keysym a client with this layout reports for the key at an evdev position with the
// modifiers held (IBus state bits), as GTK and GNOME Shell do.
quint32 keyvalFor(const char *layout, quint32 evdev, quint32 state)
{
    std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    const xkb_rule_names names{"evdev", "pc105", layout, nullptr, nullptr};
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return 0;
    std::unique_ptr<xkb_state, StateDeleter> xkbState(xkb_state_new(keymap.get()));
    xkb_mod_mask_t depressed = 0, locked = 0;
    const auto bit = [&](const char *name) { return xkb_mod_mask_t(1) << xkb_keymap_mod_get_index(keymap.get(), name); };
    if (state & ModifierState::Shift)
        depressed |= bit(XKB_MOD_NAME_SHIFT);
    if (state & ModifierState::Control)
        depressed |= bit(XKB_MOD_NAME_CTRL);
    if (state & ModifierState::Mod1)
        depressed |= bit(XKB_MOD_NAME_ALT);
    if (state & ModifierState::Mod5)
        depressed |= bit("Mod5");
    if (state & ModifierState::Lock)
        locked |= bit(XKB_MOD_NAME_CAPS);
    xkb_state_update_mask(xkbState.get(), depressed, 0, locked, 0, 0, 0);
    return xkb_state_key_get_one_sym(xkbState.get(), evdev + 8);
}

constexpr quint32 evdevQ = 16, evdevY = 21, evdevA = 30, evdevZ = 44, evdevC = 46, evdevT = 20;
constexpr quint32 evdevMinus = 12, evdev2 = 3, evdevSemicolon = 39, evdevReturn = 28, evdevTab = 15;
constexpr quint32 evdevBackspace = 14, evdevUp = 103, evdevF1 = 59, evdevSpace = 57, evdevEqual = 13;
constexpr quint32 evdevLeftCtrl = 29, evdevLeftShift = 42, evdevCapsLock = 58, evdevLeftAlt = 56;

} // namespace

class TestKeyTranslation : public QObject
{
    Q_OBJECT

private slots:
    void keyDown_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<quint32>("evdev");
        QTest::addColumn<quint32>("state");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<QString>("characters"); // null: none

        const quint64 none = 0;
        QTest::newRow("us a") << QByteArray("us") << evdevA << 0u << 0 << none << QStringLiteral("a");
        QTest::newRow("us shift t") << QByteArray("us") << evdevT << ModifierState::Shift << 17 << quint64(ModifierFlag::Shift)
                                    << QStringLiteral("T");
        QTest::newRow("us caps lock t") << QByteArray("us") << evdevT << ModifierState::Lock << 17
                                        << quint64(ModifierFlag::CapsLock) << QStringLiteral("T");
        QTest::newRow("us ctrl c is command c") << QByteArray("us") << evdevC << ModifierState::Control << 8
                                                << quint64(ModifierFlag::Control) << QStringLiteral("c");
        QTest::newRow("us alt a is option a") << QByteArray("us") << evdevA << ModifierState::Mod1 << 0
                                              << quint64(ModifierFlag::Alt) << QStringLiteral("a");
        QTest::newRow("us super a is control a") << QByteArray("us") << evdevA << (ModifierState::Mod4 | ModifierState::Super) << 0
                                                 << quint64(ModifierFlag::Super) << QStringLiteral("a");
        QTest::newRow("us shift 2") << QByteArray("us") << evdev2 << ModifierState::Shift << 19
                                    << quint64(ModifierFlag::Shift) << QStringLiteral("@");
        QTest::newRow("us semicolon") << QByteArray("us") << evdevSemicolon << 0u << 41 << none << QStringLiteral(";");
        QTest::newRow("us space") << QByteArray("us") << evdevSpace << 0u << 49 << none << QStringLiteral(" ");
        QTest::newRow("us return types nothing") << QByteArray("us") << evdevReturn << 0u << 36 << none << QString();
        QTest::newRow("us tab types nothing") << QByteArray("us") << evdevTab << 0u << 48 << none << QString();
        QTest::newRow("us backspace is delete") << QByteArray("us") << evdevBackspace << 0u << 51 << none << QString();
        QTest::newRow("us up arrow") << QByteArray("us") << evdevUp << 0u << 126 << none << QStringLiteral("\uF700");
        QTest::newRow("us f1") << QByteArray("us") << evdevF1 << 0u << 122 << none << QStringLiteral("\uF704");
        // German: Y and Z trade places; a letter names its own key wherever the layout puts it.
        QTest::newRow("de z at the y position") << QByteArray("de") << evdevY << 0u << 6 << none << QStringLiteral("z");
        QTest::newRow("de y at the z position") << QByteArray("de") << evdevZ << 0u << 16 << none << QStringLiteral("y");
        // French: A is where Q is on a US keyboard; Ctrl+A selects all there too.
        QTest::newRow("fr ctrl a at the q position") << QByteArray("fr") << evdevQ << ModifierState::Control << 0
                                                     << quint64(ModifierFlag::Control) << QStringLiteral("a");
        // Russian: no Latin letters; shortcuts keep the position's letter, as the toolkits read them.
        QTest::newRow("ru ctrl es at the c position is ctrl c") << QByteArray("ru") << evdevC << ModifierState::Control << 8
                                                               << quint64(ModifierFlag::Control) << QStringLiteral("с");
        QTest::newRow("de sharp s") << QByteArray("de") << evdevMinus << 0u << 27 << none << QStringLiteral("ß");
        QTest::newRow("de umlaut") << QByteArray("de") << evdevSemicolon << 0u << 41 << none << QStringLiteral("ö");
        QTest::newRow("de shift umlaut") << QByteArray("de") << evdevSemicolon << ModifierState::Shift << 41
                                         << quint64(ModifierFlag::Shift) << QStringLiteral("Ö");
        QTest::newRow("de altgr q is @ without a flag") << QByteArray("de") << evdevQ << ModifierState::Mod5 << 12 << none
                                                        << QStringLiteral("@");
        QTest::newRow("de acute is a dead key") << QByteArray("de") << evdevEqual << 0u << 24 << none << QString();
        QTest::newRow("de ctrl at the y position is ctrl z") << QByteArray("de") << evdevY << ModifierState::Control << 6
                                                             << quint64(ModifierFlag::Control) << QStringLiteral("z");
    }

    void keyDown()
    {
        QFETCH(QByteArray, layout);
        QFETCH(quint32, evdev);
        QFETCH(quint32, state);
        QFETCH(int, keyCode);
        QFETCH(quint64, flags);
        QFETCH(QString, characters);

        const quint32 keyval = keyvalFor(layout.constData(), evdev, state);
        QVERIFY2(keyval != 0, "the layout is not installed");
        const std::optional<KeyEvent> event = translateKey(keyval, evdev, state);
        QVERIFY(event);
        QCOMPARE(event->type, int(KeyEvent::KeyDown));
        QCOMPARE(int(event->keyCode), keyCode);
        QCOMPARE(event->modifierFlags, flags);
        QCOMPARE(event->characters.has_value(), !characters.isNull());
        if (event->characters)
            QCOMPARE(*event->characters, characters);
        // The release of an ordinary key is no event.
        QVERIFY(!translateKey(keyval, evdev, state | ModifierState::Release));
    }

    // wtype and on-screen keyboards send a keymap of their own that puts each character they
    // type on the next free code from 1 up: Escape's, Tab's and Return's positions on a physical
    // keyboard. The keysym decides what a key is.
    void virtualKeyboardKeymap_data()
    {
        QTest::addColumn<quint32>("keyval");
        QTest::addColumn<quint32>("evdev");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("characters"); // null: none

        QTest::newRow("v on Escape's code") << quint32(XKB_KEY_v) << 1u << 9 << QStringLiteral("v");
        QTest::newRow("i on Tab's code") << quint32(XKB_KEY_i) << evdevTab << 34 << QStringLiteral("i");
        QTest::newRow("r on Return's code") << quint32(XKB_KEY_r) << evdevReturn << 15 << QStringLiteral("r");
        QTest::newRow("e on Backspace's code") << quint32(XKB_KEY_e) << evdevBackspace << 14 << QStringLiteral("e");
        QTest::newRow("space on an arrow's code") << quint32(XKB_KEY_space) << evdevUp << 49 << QStringLiteral(" ");
        QTest::newRow("! on Escape's code") << quint32(XKB_KEY_exclam) << 1u << int(platform::unknownVirtualKey)
                                            << QStringLiteral("!");
        QTest::newRow("é on Tab's code") << quint32(XKB_KEY_eacute) << evdevTab << int(platform::unknownVirtualKey)
                                         << QStringLiteral("é");
        QTest::newRow("Return on a letter's code") << quint32(XKB_KEY_Return) << evdevA << 36 << QString();
        QTest::newRow("Escape beyond the keyboard") << quint32(XKB_KEY_Escape) << 200u << 53 << QString();
        // Found by fuzzing: a Unicode keysym naming half a surrogate pair typed U+FFFD into the buffer.
        QTest::newRow("a lone surrogate types nothing") << quint32(0x100d9bd) << 65290u << int(platform::unknownVirtualKey)
                                                        << QString();
        QTest::newRow("zero-width no-break space is kept") << quint32(0x100feff) << 0u << int(platform::unknownVirtualKey)
                                                           << QStringLiteral("\uFEFF");
        QTest::newRow("BackSpace on Escape's code") << quint32(XKB_KEY_BackSpace) << 1u << 51 << QString();
    }

    void virtualKeyboardKeymap()
    {
        QFETCH(quint32, keyval);
        QFETCH(quint32, evdev);
        QFETCH(int, keyCode);
        QFETCH(QString, characters);

        const std::optional<KeyEvent> event = translateKey(keyval, evdev, 0);
        QVERIFY(event);
        QCOMPARE(event->type, int(KeyEvent::KeyDown));
        QCOMPARE(int(event->keyCode), keyCode);
        QCOMPARE(event->characters.has_value(), !characters.isNull());
        if (event->characters)
            QCOMPARE(*event->characters, characters);
    }

    void modifierKeys_data()
    {
        QTest::addColumn<quint32>("evdev");
        QTest::addColumn<quint32>("state");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<quint64>("flags");

        QTest::newRow("ctrl down") << evdevLeftCtrl << 0u << 55 << quint64(ModifierFlag::Control);
        QTest::newRow("ctrl up") << evdevLeftCtrl << (ModifierState::Control | ModifierState::Release) << 55 << quint64(0);
        QTest::newRow("shift down with ctrl held") << evdevLeftShift << ModifierState::Control << 56
                                                   << quint64(ModifierFlag::Control | ModifierFlag::Shift);
        QTest::newRow("alt down") << evdevLeftAlt << 0u << 58 << quint64(ModifierFlag::Alt);
        QTest::newRow("caps lock on") << evdevCapsLock << 0u << 57 << quint64(ModifierFlag::CapsLock);
        QTest::newRow("caps lock off") << evdevCapsLock << ModifierState::Lock << 57 << quint64(0);
    }

    void modifierKeys()
    {
        QFETCH(quint32, evdev);
        QFETCH(quint32, state);
        QFETCH(int, keyCode);
        QFETCH(quint64, flags);

        const quint32 keyval = keyvalFor("us", evdev, 0);
        const std::optional<KeyEvent> event = translateKey(keyval, evdev, state);
        QVERIFY(event);
        QCOMPARE(event->type, int(KeyEvent::FlagsChanged));
        QCOMPARE(int(event->keyCode), keyCode);
        QCOMPARE(event->modifierFlags, flags);
    }
};

QTEST_GUILESS_MAIN(TestKeyTranslation)
#include "tst_keytranslation.moc"
