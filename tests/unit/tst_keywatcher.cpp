// The per-key rules of the key watcher: what clears the buffer, what leaves it no longer
// matching the field, which keys are never read or wait for their field's role, and what a
// reply on its way learns of the field since its trigger.
#include "engine/Graphemes.h"
#include "engine/KeyWatcher.h"
#include "fakes/FakePlatform.h"
#include "support/LogMessages.h"
#include "support/NoChatService.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Steps of a typing session: "t:text" types text; "k:code[:flags[:characters]]" presses one key
// (flags in hex); "f" is a lone modifier change (Shift pressed); "click" presses a pointer
// button; "focus:WHAT" moves the focus to another "window", another "field" of the same window,
// a "password" field in it, a window of this "own" process, or a field whose role is not known
// yet ("pending"); "role:ordinary" and "role:password" tell that field's role.
void play(FakePlatform &fake, const QStringList &steps)
{
    FakeKeySource &keys = *fake.keys;
    for (const QString &step : steps) {
        if (step == u"click") {
            keys.send({KeyEvent::MouseDown, 0, 0, std::nullopt});
            continue;
        }
        if (step.startsWith(u"focus:")) {
            const QString what = step.mid(6);
            platform::FocusState to = fake.focus->state;
            if (what == u"window")
                to.window += 1;
            to.passwordField = what == u"password";
            to.ownWindow = what == u"own";
            to.roleKnown = what != u"pending";
            ++to.field;
            fake.focus->move(to);
            continue;
        }
        if (step.startsWith(u"role:")) {
            // What the field that has the focus is, once its application says.
            platform::FocusState to = fake.focus->state;
            to.roleKnown = true;
            to.passwordField = step == u"role:password";
            fake.focus->move(to);
            continue;
        }
        if (step.startsWith(u"t:")) {
            keys.type(step.mid(2));
        } else if (step.startsWith(u"k:")) {
            const QStringList parts = step.mid(2).split(u':');
            const quint16 code = parts.value(0).toUShort();
            const quint64 flags = parts.size() > 1 ? parts[1].toULongLong(nullptr, 16) : 0;
            std::optional<QString> characters;
            if (parts.size() > 2)
                characters = parts[2];
            keys.press(code, flags, characters);
        } else if (step == u"f") {
            keys.send({KeyEvent::FlagsChanged, ModifierFlag::Shift, 56, std::nullopt});
        }
    }
}

} // namespace

class TestKeyWatcher : public QObject
{
    Q_OBJECT

private:
    FakePlatform platform;
    std::unique_ptr<EventLogger> logger;
    std::unique_ptr<KeyWatcher> watcher;
    // Each trigger as mode|input|keyword|deleteLength, and the triggers themselves.
    QStringList detected;
    QList<Trigger> triggers;

    void startFresh()
    {
        platform = FakePlatform{};
        logger = std::make_unique<EventLogger>();
        watcher = std::make_unique<KeyWatcher>(platform.keys, platform.focus);
        watcher->setLogger(logger.get());
        detected.clear();
        triggers.clear();
        watcher->onTrigger([this](const Keyword &keyword, const QString &input, int length, Trigger trigger) {
            detected << QString(keyword.mode) + u'|' + input + u'|' + QString(keyword.word) + u'|' + QString::number(length);
            triggers << trigger;
            QVERIFY(watcher->buffer().isEmpty());
        });
        QVERIFY(watcher->start());
    }

private slots:
    void keystrokes_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("detections"); // mode|input|keyword|deleteLength
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("buffer");

        QTest::newRow("reply with input")
            << QStringList{u"t:hello there vireot"_qs} << QStringList{u"reply|hello there|vireot|18"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: 'hello there' (total: 18 chars)"_qs} << QString();
        QTest::newRow("capitals") << QStringList{u"t:VIREOX"_qs} << QStringList{u"twitter||vireox|6"_qs}
                                  << QStringList{u"✅ Keyword 'vireox' detected. Input: '' (total: 6 chars)"_qs}
                                  << QString();
        QTest::newRow("keyword alone, every mode")
            << QStringList{u"t:vireol"_qs, u"t:vireom"_qs, u"t:vireoot"_qs}
            << QStringList{u"linkedin||vireol|6"_qs, u"email||vireom|6"_qs, u"smart||vireoot|7"_qs}
            << QStringList{u"✅ Keyword 'vireol' detected. Input: '' (total: 6 chars)"_qs,
                           u"✅ Keyword 'vireom' detected. Input: '' (total: 6 chars)"_qs,
                           u"✅ Keyword 'vireoot' detected. Input: '' (total: 7 chars)"_qs}
            << QString();
        QTest::newRow("typo corrected with Delete")
            << QStringList{u"t:vireoq"_qs, u"k:51"_qs, u"t:t"_qs} << QStringList{u"reply||vireot|6"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: '' (total: 6 chars)"_qs} << QString();
        QTest::newRow("Return splits a keyword")
            << QStringList{u"t:vir"_qs, u"k:36"_qs, u"t:eot"_qs} << QStringList{}
            << QStringList{u"ℹ️ Enter detected - clearing buffer"_qs} << u"eot"_qs;
        QTest::newRow("Ctrl+C clears") << QStringList{u"t:abc"_qs, u"k:8:100000:c"_qs} << QStringList{}
                                      << QStringList{u"ℹ️ Ctrl+C detected - clearing buffer"_qs} << QString();
        QTest::newRow("Ctrl+A, X, V, R, T clear")
            << QStringList{u"t:a"_qs, u"k:0:100000:a"_qs, u"k:7:100000"_qs, u"k:9:100000"_qs,
                           u"k:15:100000"_qs, u"k:17:100000"_qs}
            << QStringList{}
            << QStringList{u"ℹ️ Ctrl+A detected - clearing buffer"_qs, u"ℹ️ Ctrl+X detected - clearing buffer"_qs,
                           u"ℹ️ Ctrl+V detected - clearing buffer"_qs, u"ℹ️ Ctrl+R detected - clearing buffer"_qs,
                           u"ℹ️ Ctrl+T detected - clearing buffer"_qs}
            << QString();
        QTest::newRow("Ctrl+S, Super+A, Alt+A change nothing")
            << QStringList{u"t:ab"_qs, u"k:1:100000:s"_qs, u"k:0:40000:a"_qs, u"k:0:80000:a"_qs}
            << QStringList{} << QStringList{} << u"ab"_qs;
        QTest::newRow("Shift types capitals") << QStringList{u"k:0:20000:A"_qs} << QStringList{} << QStringList{}
                                              << u"A"_qs;
        QTest::newRow("Ctrl+Return clears, Ctrl+BackSpace removes one")
            << QStringList{u"t:abc"_qs, u"k:51:100000"_qs, u"k:51:80000"_qs, u"k:36:100000"_qs}
            << QStringList{} << QStringList{u"ℹ️ Enter detected - clearing buffer"_qs} << QString();
        QTest::newRow("Tab, Escape, Forward Delete clear")
            << QStringList{u"t:a"_qs, u"k:48"_qs, u"t:b"_qs, u"k:53"_qs, u"t:c"_qs, u"k:117"_qs}
            << QStringList{}
            << QStringList{u"ℹ️ Tab detected - clearing buffer"_qs, u"ℹ️ Escape detected - clearing buffer"_qs,
                           u"ℹ️ Forward delete detected - clearing buffer"_qs}
            << QString();
        QTest::newRow("Delete on empty does nothing") << QStringList{u"k:51"_qs} << QStringList{} << QStringList{}
                                                      << QString();
        QTest::newRow("flags change and characterless keys ignored")
            << QStringList{u"t:a"_qs, u"f"_qs, u"k:122"_qs} << QStringList{} << QStringList{} << u"a"_qs;
        QTest::newRow("whitespace inside characters")
            << QStringList{u"k:50:0:a\tb\nc\u00A0d e"_qs} << QStringList{} << QStringList{} << u"abcd e"_qs;
        QTest::newRow("arrow keys enter the buffer and break a keyword")
            << QStringList{u"t:vireo"_qs, u"k:123:0:\uF702"_qs, u"t:t"_qs} << QStringList{} << QStringList{}
            << u"vireo\uF702t"_qs;
        QTest::newRow("input keeps inner text, trims outer spaces")
            << QStringList{u"t:  50%3 done  vireot"_qs} << QStringList{u"reply|50%3 done|vireot|19"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: '50%3 done' (total: 19 chars)"_qs} << QString();
        QTest::newRow("a click starts afresh, silently")
            << QStringList{u"t:secret"_qs, u"click"_qs, u"t:hello vireot"_qs} << QStringList{u"reply|hello|vireot|12"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: 'hello' (total: 12 chars)"_qs} << QString();
        QTest::newRow("keypad Enter clears like Enter")
            << QStringList{u"t:secret"_qs, u"k:76:0:\r"_qs, u"t:hello vireot"_qs} << QStringList{u"reply|hello|vireot|12"_qs}
            << QStringList{u"ℹ️ Enter detected - clearing buffer"_qs,
                           u"✅ Keyword 'vireot' detected. Input: 'hello' (total: 12 chars)"_qs}
            << QString();
        QTest::newRow("another window starts afresh, silently")
            << QStringList{u"t:secret"_qs, u"focus:window"_qs, u"t:hello vireot"_qs}
            << QStringList{u"reply|hello|vireot|12"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: 'hello' (total: 12 chars)"_qs} << QString();
        QTest::newRow("another field of the same window starts afresh")
            << QStringList{u"t:secret"_qs, u"focus:field"_qs, u"t:hello vireot"_qs}
            << QStringList{u"reply|hello|vireot|12"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: 'hello' (total: 12 chars)"_qs} << QString();
        QTest::newRow("keys in a password field go nowhere")
            << QStringList{u"t:user"_qs, u"focus:password"_qs, u"t:secret vireot"_qs, u"k:36"_qs, u"k:48"_qs,
                           u"t:x"_qs, u"focus:field"_qs, u"t:hello vireot"_qs}
            << QStringList{u"reply|hello|vireot|12"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: 'hello' (total: 12 chars)"_qs} << QString();
        QTest::newRow("a password field taking the focus empties the buffer")
            << QStringList{u"t:hello vire"_qs, u"focus:password"_qs} << QStringList{} << QStringList{} << QString();
        QTest::newRow("keys in Vireot's own windows go nowhere")
            << QStringList{u"focus:own"_qs, u"t:me@example.com"_qs, u"k:48"_qs, u"t:hunter2 vireot"_qs, u"k:36"_qs}
            << QStringList{} << QStringList{} << QString();
        QTest::newRow("keys wait for the field's role, then count")
            << QStringList{u"focus:pending"_qs, u"t:hello vireot"_qs, u"role:ordinary"_qs}
            << QStringList{u"reply|hello|vireot|12"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: 'hello' (total: 12 chars)"_qs} << QString();
        QTest::newRow("keys typed before a password role are dropped")
            << QStringList{u"t:user"_qs, u"focus:pending"_qs, u"t:hunter2 vireot"_qs, u"k:36"_qs, u"role:password"_qs,
                           u"t:more"_qs, u"focus:field"_qs, u"t:hi vireot"_qs}
            << QStringList{u"reply|hi|vireot|9"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: 'hi' (total: 9 chars)"_qs} << QString();
        QTest::newRow("keys of a field left before its role came are dropped")
            << QStringList{u"focus:pending"_qs, u"t:secret vireot"_qs, u"focus:pending"_qs, u"t:ok vir"_qs,
                           u"role:ordinary"_qs, u"t:eot"_qs}
            << QStringList{u"reply|ok|vireot|9"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: 'ok' (total: 9 chars)"_qs} << QString();
        QTest::newRow("held clicks and Enter keep their place")
            << QStringList{u"focus:pending"_qs, u"t:one"_qs, u"click"_qs, u"t:two"_qs, u"k:36"_qs, u"t:three"_qs,
                           u"role:ordinary"_qs}
            << QStringList{} << QStringList{u"ℹ️ Enter detected - clearing buffer"_qs} << u"three"_qs;
        QTest::newRow("emoji counted as one character each")
            << QStringList{u"k:50:0:👩\u200D💻"_qs, u"t: vireot"_qs} << QStringList{u"reply|👩\u200D💻|vireot|8"_qs}
            << QStringList{u"✅ Keyword 'vireot' detected. Input: '👩\u200D💻' (total: 8 chars)"_qs} << QString();
    }
    void keystrokes()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, detections);
        QFETCH(QStringList, messages);
        QFETCH(QString, buffer);
        startFresh();
        play(platform, steps);
        QCOMPARE(detected, detections);
        QCOMPARE(keyMessages(loggedMessages(*logger)), messages);
        QCOMPARE(watcher->buffer().text(), buffer);
    }

    // Whether the buffer still holds exactly what stands before the caret since it was last
    // emptied, and how many code points that is: what a terminal's BackSpaces may erase.
    void bufferFollowsTheCaret_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<int>("codePoints");
        QTest::addColumn<int>("appended"); // code points added to the buffer in all

        QTest::newRow("typing") << QStringList{u"t:abc"_qs} << true << 3 << 3;
        QTest::newRow("BackSpace keeps it exact") << QStringList{u"t:abc"_qs, u"k:51"_qs} << true << 2 << 3;
        QTest::newRow("an arrow key") << QStringList{u"t:ab"_qs, u"k:123:0:\uF702"_qs} << false << 3 << 3;
        QTest::newRow("Home") << QStringList{u"t:ab"_qs, u"k:115:0:\uF729"_qs} << false << 3 << 3;
        QTest::newRow("End") << QStringList{u"t:ab"_qs, u"k:119:0:\uF72B"_qs} << false << 3 << 3;
        QTest::newRow("Page Down") << QStringList{u"t:ab"_qs, u"k:121:0:\uF72D"_qs} << false << 3 << 3;
        QTest::newRow("a word deletion") << QStringList{u"t:ab"_qs, u"k:51:80000"_qs} << false << 1 << 2;
        QTest::newRow("a line deletion") << QStringList{u"t:ab"_qs, u"k:51:100000"_qs} << false << 1 << 2;
        QTest::newRow("emptied again by Enter")
            << QStringList{u"t:a"_qs, u"k:123:0:\uF702"_qs, u"k:36"_qs, u"t:b"_qs} << true << 1 << 3;
        QTest::newRow("a toned thumb is two code points") << QStringList{u"k:50:0:\U0001F44D\U0001F3FD"_qs} << true << 2 << 2;
        QTest::newRow("clearing shortcuts add nothing")
            << QStringList{u"t:ab"_qs, u"k:0:100000"_qs, u"k:9:120000"_qs} << true << 0 << 2;
        // A shell edits its line with these: what stands before the caret is no longer known.
        QTest::newRow("Ctrl+W") << QStringList{u"t:ab cd"_qs, u"k:13:100000:w"_qs} << false << 5 << 5;
        QTest::newRow("Ctrl+U") << QStringList{u"t:ab"_qs, u"k:32:100000:u"_qs} << false << 2 << 2;
        QTest::newRow("Ctrl+H") << QStringList{u"t:ab"_qs, u"k:4:100000:h"_qs} << false << 2 << 2;
        QTest::newRow("Ctrl+Y yanks") << QStringList{u"t:ab"_qs, u"k:16:100000:y"_qs} << false << 2 << 2;
        QTest::newRow("Alt+D") << QStringList{u"t:ab"_qs, u"k:2:80000:d"_qs} << false << 2 << 2;
        QTest::newRow("Super adds nothing and breaks nothing") << QStringList{u"t:ab"_qs, u"k:2:40000:d"_qs} << true << 2 << 2;
        QTest::newRow("Shift+Insert pastes: emptied") << QStringList{u"t:ab"_qs, u"k:114:20000:\uF727"_qs} << true << 0 << 2;
    }
    void bufferFollowsTheCaret()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, exact);
        QFETCH(int, codePoints);
        QFETCH(int, appended);
        startFresh();
        const quint64 before = watcher->buffer().appendedCount();
        play(platform, steps);
        QCOMPARE(watcher->buffer().isExact(), exact);
        QCOMPARE(watcher->buffer().codePointCount(), codePoints);
        QCOMPARE(watcher->buffer().appendedCount() - before, quint64(appended));
    }

    void trimAt201()
    {
        startFresh();
        const QString typed = QString(150, u'a') + QString(50, u'b');
        platform.keys->type(typed);
        QCOMPARE(watcher->buffer().size(), 200);
        QVERIFY(loggedMessages(*logger).isEmpty());
        platform.keys->type(u"c"_qs);
        QCOMPARE(watcher->buffer().text(), QString(49, u'a') + QString(50, u'b') + u"c"_qs);
        QCOMPARE(watcher->buffer().size(), 100);
        QCOMPARE(loggedMessages(*logger), QStringList{u"ℹ️ Buffer trimmed to prevent overflow"_qs});
    }

    // Random events never break the buffer's invariants.
    void randomEventsKeepInvariants()
    {
        startFresh();
        FakePlatform &fake = platform;
        QRandomGenerator random(20261212);
        const QList<quint16> codes{0, 1, 7, 8, 9, 15, 17, 36, 48, 51, 53, 117, 49, 50, 123};
        const QList<quint64> flagBits{ModifierFlag::CapsLock, ModifierFlag::Shift, ModifierFlag::Super,
                                      ModifierFlag::Alt, ModifierFlag::Control};
        const QStringList samples{u"a"_qs, u"V"_qs, u" "_qs, u"\t"_qs, u"\n"_qs, u"\u00A0"_qs, u"\u0301"_qs,
                                  u"👩\u200D💻"_qs, u"🇩"_qs, u"\u200D"_qs, u"\uF700"_qs, u"vireo"_qs, u"é"_qs};
        for (int i = 0; i < 100000; ++i) {
            KeyEvent event;
            event.type = random.bounded(20) == 0 ? KeyEvent::FlagsChanged : KeyEvent::KeyDown;
            event.keyCode = codes.at(random.bounded(codes.size()));
            for (quint64 bit : flagBits)
                if (random.bounded(8) == 0)
                    event.modifierFlags |= bit;
            const int kind = random.bounded(10);
            if (kind == 0) {
                // absent characters
            } else if (kind == 1) {
                QString lone;
                lone.append(QChar(char16_t(0xD800 + random.bounded(0x800))));
                event.characters = lone;
            } else if (kind == 2 && random.bounded(100) == 0) {
                event.characters = QString(10000, u'z');
            } else {
                event.characters = samples.at(random.bounded(samples.size()));
            }
            fake.keys->send(event);
            const TypedBuffer &buffer = watcher->buffer();
            QVERIFY2(buffer.size() <= TypedBuffer::capacity, qPrintable(QString::number(i)));
            if (i % 64 == 0)
                QCOMPARE(buffer.size(), graphemes::count(buffer.text()));
            for (QChar c : buffer.text())
                QVERIFY2(c == u' ' || !c.isSpace(), qPrintable(QString::number(i)));
        }
    }

    // What a reply on its way learns of the field since its trigger: the first thing done there,
    // or nothing. Only the field's own changes count; the focus is the placer's to ask.
    void changeSinceTheTrigger_data()
    {
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << QStringList{} << QString();
        QTest::newRow("a modifier alone") << QStringList{u"f"_qs} << QString();
        QTest::newRow("more text") << QStringList{u"t:x"_qs} << u"⚠️ Text was typed after the trigger"_qs;
        QTest::newRow("text typed counts before any other change")
            << QStringList{u"click"_qs, u"t:x"_qs} << u"⚠️ Text was typed after the trigger"_qs;
        QTest::newRow("a click") << QStringList{u"click"_qs} << u"⚠️ Clicked after the trigger"_qs;
        QTest::newRow("the first of several") << QStringList{u"k:36"_qs, u"click"_qs, u"k:48"_qs}
                                              << u"⚠️ Enter pressed after the trigger"_qs;
        QTest::newRow("BackSpace") << QStringList{u"k:51"_qs} << u"⚠️ Text deleted after the trigger"_qs;
        QTest::newRow("an arrow key") << QStringList{u"k:123"_qs} << u"⚠️ The caret moved after the trigger"_qs;
        QTest::newRow("Ctrl+Z") << QStringList{u"k:6:100000:z"_qs} << u"⚠️ A shortcut was used after the trigger"_qs;
        QTest::newRow("Ctrl+V") << QStringList{u"k:9:100000:v"_qs} << u"⚠️ Ctrl+V pressed after the trigger"_qs;
        QTest::newRow("another field") << QStringList{u"focus:field"_qs} << u"⚠️ Focus moved to another field after the trigger"_qs;
        QTest::newRow("a password field's keys still count as changes")
            << QStringList{u"focus:password"_qs, u"t:x"_qs} << u"⚠️ Focus moved to another field after the trigger"_qs;
        // Past the changes remembered, the latest stands for them.
        QTest::newRow("beyond sixteen changes")
            << (QStringList(20, u"click"_qs) << u"k:53"_qs) << u"⚠️ Escape pressed after the trigger"_qs;
    }
    void changeSinceTheTrigger()
    {
        QFETCH(QStringList, after);
        QFETCH(QString, change);
        startFresh();
        play(platform, {u"t:hello vireot"_qs});
        QCOMPARE(triggers.size(), 1);
        QCOMPARE(triggers[0].request, u"hello vireot"_qs);
        QCOMPARE(triggers[0].erase, 12);
        play(platform, after);
        QCOMPARE(watcher->changeSince(triggers[0]), change);
    }

    // Stopped, the watcher hears no key and keeps no text; started again, it reads keys anew.
    void stopEmptiesAndUninstalls()
    {
        startFresh();
        play(platform, {u"t:abc"_qs});
        watcher->stop();
        QVERIFY(!watcher->isWatching());
        QCOMPARE(platform.keys->liveMonitors, 0);
        QVERIFY(watcher->buffer().isEmpty());
        QVERIFY(watcher->start());
        play(platform, {u"t:hi vireot"_qs});
        QCOMPARE(detected, QStringList{u"reply|hi|vireot|9"_qs});
        platform.keys->refuse = true;
        watcher->stop();
        QVERIFY(!watcher->start());
        QVERIFY(!watcher->isWatching());
    }
};

QTEST_GUILESS_MAIN(TestKeyWatcher)

#include "tst_keywatcher.moc"
