// Translating X key events into engine key events and finding keys to post, on keymaps compiled
// from layout names (no X server needed).
#include "platform/x11/X11Keymap.h"
#include "platform/VirtualKeys.h"

#include <QtTest>

using platform::x11::X11Keymap;

namespace {

constexpr unsigned Shift = X11Keymap::ShiftBit, Lock = X11Keymap::LockBit, Ctrl = X11Keymap::ControlBit,
                   Alt = X11Keymap::Mod1Bit, NumLock = X11Keymap::Mod2Bit, Super = X11Keymap::Mod4Bit,
                   AltGr = X11Keymap::Mod5Bit;

// evdev codes of the keys used below
enum Evdev : unsigned {
    KEY_ESC = 1, KEY_1 = 2, KEY_EQUAL = 13, KEY_BACKSPACE = 14, KEY_TAB = 15, KEY_Q = 16, KEY_Y = 21,
    KEY_ENTER = 28, KEY_LEFTCTRL = 29, KEY_A = 30, KEY_SEMICOLON = 39, KEY_GRAVE = 41, KEY_LEFTSHIFT = 42,
    KEY_Z = 44, KEY_V = 47, KEY_LEFTALT = 56, KEY_SPACE = 57, KEY_CAPSLOCK = 58, KEY_F1 = 59, KEY_KP1 = 79,
    KEY_F12 = 88, KEY_RIGHTALT = 100, KEY_HOME = 102, KEY_UP = 103, KEY_PAGEDOWN = 109, KEY_INSERT = 110,
    KEY_DELETE = 111, KEY_LEFTMETA = 125, KEY_PLAYPAUSE = 164, KEY_E = 18, KEY_U = 22, KEY_O = 24, KEY_C = 46,
    KEY_F = 33, KEY_APOSTROPHE = 40,
};

QString absent()
{
    return QStringLiteral("<none>");
}

} // namespace

class TestX11Keymap : public QObject
{
    Q_OBJECT

private slots:
    void translate_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<unsigned>("group");
        QTest::addColumn<unsigned>("evdev");
        QTest::addColumn<bool>("press");
        QTest::addColumn<unsigned>("state");
        QTest::addColumn<int>("type"); // 0: no event
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("characters");

        const auto row = [](const char *name, const char *layout, unsigned evdev, unsigned state, int type,
                            quint64 flags, int keyCode, const QString &characters, bool press = true, unsigned group = 0) {
            QTest::newRow(name) << QString::fromLatin1(layout) << group << evdev << press << state << type << flags
                                << keyCode << characters;
        };
        // letters and the modifier flags
        row("a", "us", KEY_A, 0, 10, 0, 0, u"a"_qs);
        row("Shift a", "us", KEY_A, Shift, 10, ModifierFlag::Shift, 0, u"A"_qs);
        row("Caps Lock a", "us", KEY_A, Lock, 10, ModifierFlag::CapsLock, 0, u"A"_qs);
        row("Ctrl a is Control, character kept", "us", KEY_A, Ctrl, 10, ModifierFlag::Control, 0, u"a"_qs);
        row("Alt a is Alt", "us", KEY_A, Alt, 10, ModifierFlag::Alt, 0, u"a"_qs);
        row("Super a is Control", "us", KEY_A, Super, 10, ModifierFlag::Super, 0, u"a"_qs);
        row("Ctrl Shift v", "us", KEY_V, Ctrl | Shift, 10, ModifierFlag::Control | ModifierFlag::Shift, 9, u"V"_qs);
        row("Shift 1", "us", KEY_1, Shift, 10, ModifierFlag::Shift, 18, u"!"_qs);
        row("space", "us", KEY_SPACE, 0, 10, 0, 49, u" "_qs);
        // German layout: keys by position, characters by layout, AltGr without a flag
        row("de: the Y position types z", "de", KEY_Y, 0, 10, 0, 16, u"z"_qs);
        row("de: the Z position types y", "de", KEY_Z, 0, 10, 0, 6, u"y"_qs);
        row("de: o umlaut", "de", KEY_SEMICOLON, 0, 10, 0, 41, u"ö"_qs);
        row("de: Shift o umlaut", "de", KEY_SEMICOLON, Shift, 10, ModifierFlag::Shift, 41, u"Ö"_qs);
        row("de: AltGr q is @", "de", KEY_Q, AltGr, 10, 0, 12, u"@"_qs);
        row("de: dead acute types nothing", "de", KEY_EQUAL, 0, 10, 0, 24, absent());
        row("de: dead circumflex types nothing", "de", KEY_GRAVE, 0, 10, 0, 50, absent());
        row("second group: us,de in German", "us,de", KEY_Y, 1u << 13, 10, 0, 16, u"z"_qs);
        row("the event's group wins over the last one locked", "us,de", KEY_Y, 0, 10, 0, 16, u"y"_qs, true, 1);
        // keys without characters, and the function-key characters
        row("Return", "us", KEY_ENTER, 0, 10, 0, 36, absent());
        row("Tab", "us", KEY_TAB, 0, 10, 0, 48, absent());
        row("Backspace is Delete", "us", KEY_BACKSPACE, 0, 10, 0, 51, absent());
        row("Escape", "us", KEY_ESC, 0, 10, 0, 53, absent());
        row("Up", "us", KEY_UP, 0, 10, 0, 126, u"\uF700"_qs);
        row("F1", "us", KEY_F1, 0, 10, 0, 122, u"\uF704"_qs);
        row("F12", "us", KEY_F12, 0, 10, 0, 111, u"\uF70F"_qs);
        row("Home", "us", KEY_HOME, 0, 10, 0, 115, u"\uF729"_qs);
        row("Page Down", "us", KEY_PAGEDOWN, 0, 10, 0, 121, u"\uF72D"_qs);
        row("Insert", "us", KEY_INSERT, 0, 10, 0, 114, u"\uF727"_qs);
        row("Delete is Forward Delete", "us", KEY_DELETE, 0, 10, 0, 117, u"\uF728"_qs);
        row("keypad 1 with Num Lock", "us", KEY_KP1, NumLock, 10, 0, 83, u"1"_qs);
        row("keypad 1 without Num Lock is End", "us", KEY_KP1, 0, 10, 0, 83, u"\uF72B"_qs);
        row("media key", "us", KEY_PLAYPAUSE, 0, 10, 0, platform::unknownVirtualKey, absent());
        row("release of a letter", "us", KEY_A, 0, 0, 0, 0, absent(), false);
        // modifier keys: flags-changed events carrying the state after the key
        row("Shift down", "us", KEY_LEFTSHIFT, 0, 12, ModifierFlag::Shift, 56, absent());
        row("Shift up", "us", KEY_LEFTSHIFT, Shift, 12, 0, 56, absent(), false);
        row("Ctrl down", "us", KEY_LEFTCTRL, Shift, 12, ModifierFlag::Control | ModifierFlag::Shift, 55, absent());
        row("Alt down", "us", KEY_LEFTALT, 0, 12, ModifierFlag::Alt, 58, absent());
        row("Super down", "us", KEY_LEFTMETA, 0, 12, ModifierFlag::Super, 59, absent());
        row("Caps Lock on", "us", KEY_CAPSLOCK, 0, 12, ModifierFlag::CapsLock, 57, absent());
        row("Caps Lock off", "us", KEY_CAPSLOCK, Lock, 12, 0, 57, absent());
        row("Caps Lock released, still on", "us", KEY_CAPSLOCK, Lock, 12, ModifierFlag::CapsLock, 57, absent(), false);
        row("de: AltGr down sets no flag", "de", KEY_RIGHTALT, 0, 12, 0, 61, absent());
    }
    void translate()
    {
        QFETCH(QString, layout);
        QFETCH(unsigned, group);
        QFETCH(unsigned, evdev);
        QFETCH(bool, press);
        QFETCH(unsigned, state);
        QFETCH(int, type);
        QFETCH(quint64, flags);
        QFETCH(int, keyCode);
        QFETCH(QString, characters);

        const auto keymap = X11Keymap::fromNames(layout.toLatin1().constData());
        QVERIFY(keymap);
        keymap->setGroup(group);
        const std::optional<KeyEvent> event = keymap->translate(evdev + 8, press, state);
        if (type == 0) {
            QVERIFY(!event);
            return;
        }
        QVERIFY(event);
        QCOMPARE(event->type, type);
        QCOMPARE(event->modifierFlags, flags);
        QCOMPARE(int(event->keyCode), keyCode);
        QCOMPARE(event->characters.value_or(absent()), characters);
    }

    // Keys typed one after another through the same keymap: dead keys and compose sequences.
    void composeSequences_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QList<unsigned>>("keys"); // evdev codes, pressed in order
        QTest::addColumn<QList<unsigned>>("states");
        QTest::addColumn<QString>("typed");
        QTest::newRow("us intl: dead acute then e") << u"us"_qs << u"intl"_qs
            << QList<unsigned>{KEY_C, KEY_A, KEY_F, KEY_APOSTROPHE, KEY_E} << QList<unsigned>{0, 0, 0, 0, 0}
            << u"café"_qs;
        QTest::newRow("de: dead acute then e") << u"de"_qs << QString()
            << QList<unsigned>{KEY_EQUAL, KEY_E} << QList<unsigned>{0, 0} << u"é"_qs;
        QTest::newRow("de: dead circumflex then a, then plain o") << u"de"_qs << QString()
            << QList<unsigned>{KEY_GRAVE, KEY_A, KEY_O} << QList<unsigned>{0, 0, 0} << u"âo"_qs;
        QTest::newRow("us intl: dead diaeresis then Shift u") << u"us"_qs << u"intl"_qs
            << QList<unsigned>{KEY_APOSTROPHE, KEY_U} << QList<unsigned>{Shift, Shift} << u"Ü"_qs;
        QTest::newRow("us intl: dead acute then space is the apostrophe") << u"us"_qs << u"intl"_qs
            << QList<unsigned>{KEY_APOSTROPHE, KEY_SPACE} << QList<unsigned>{0, 0} << u"'"_qs;
    }
    void composeSequences()
    {
        QFETCH(QString, layout);
        QFETCH(QString, variant);
        QFETCH(QList<unsigned>, keys);
        QFETCH(QList<unsigned>, states);
        QFETCH(QString, typed);
        const QByteArray variantName = variant.toLatin1();
        const auto keymap = X11Keymap::fromNames(layout.toLatin1().constData(),
                                                 variant.isEmpty() ? nullptr : variantName.constData());
        QVERIFY(keymap);
        QString text;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const auto event = keymap->translate(keys[i] + 8, true, states[i]);
            QVERIFY(event);
            text += event->characters.value_or(QString());
        }
        QCOMPARE(text, typed);
    }

    // Shortcuts are posted by what the key types, looked up in the current group first.
    void keycodeTyping_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<unsigned>("group");
        QTest::addColumn<QChar>("character");
        QTest::addColumn<unsigned>("evdev"); // 0: not found

        QTest::newRow("us a") << u"us"_qs << 0u << QChar(u'a') << unsigned(KEY_A);
        QTest::newRow("fr a sits on the Q position") << u"fr"_qs << 0u << QChar(u'a') << unsigned(KEY_Q);
        QTest::newRow("fr,us with us active") << u"fr,us"_qs << 1u << QChar(u'a') << unsigned(KEY_A);
        QTest::newRow("ru,us: v from the second group") << u"ru,us"_qs << 0u << QChar(u'v') << unsigned(KEY_V);
        QTest::newRow("ru only: no v anywhere") << u"ru"_qs << 0u << QChar(u'v') << 0u;
    }
    void keycodeTyping()
    {
        QFETCH(QString, layout);
        QFETCH(unsigned, group);
        QFETCH(QChar, character);
        QFETCH(unsigned, evdev);

        const auto keymap = X11Keymap::fromNames(layout.toLatin1().constData());
        QVERIFY(keymap);
        keymap->setGroup(group);
        const std::optional<unsigned> keycode = keymap->keycodeTyping(character.unicode());
        QCOMPARE(keycode.value_or(8) - 8, evdev);
    }

    void virtualKeys()
    {
        using namespace platform;
        QCOMPARE(virtualKeyForEvdev(KEY_A), quint16(0));
        QCOMPARE(virtualKeyForEvdev(999), unknownVirtualKey);
        QCOMPARE(evdevForVirtualKey(KeyCode::V), std::optional<unsigned>(KEY_V));
        QCOMPARE(evdevForVirtualKey(KeyCode::Return), std::optional<unsigned>(KEY_ENTER));
        QCOMPARE(evdevForVirtualKey(200), std::nullopt);
        QCOMPARE(usKeysymForVirtualKey(KeyCode::A), quint32('a'));
        QCOMPARE(usKeysymForVirtualKey(KeyCode::Return), quint32(0));
        // every evdev code maps back to itself or to the other key at the same virtual code
        for (unsigned evdev = 0; evdev < 256; ++evdev) {
            const quint16 key = virtualKeyForEvdev(evdev);
            if (key == unknownVirtualKey)
                continue;
            const std::optional<unsigned> back = evdevForVirtualKey(key);
            QVERIFY2(back && virtualKeyForEvdev(*back) == key, qPrintable(QString::number(evdev)));
        }
    }
};

QTEST_GUILESS_MAIN(TestX11Keymap)
#include "tst_x11keymap.moc"
