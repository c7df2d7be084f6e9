#include "engine/Graphemes.h"
#include "engine/KeyboardMonitor.h"
#include "fakes/FakePlatform.h"
#include "support/LogMessages.h"
#include "support/NoChatService.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using EventType = EventLogger::EventType;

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

class TestKeyboardMonitor : public QObject
{
    Q_OBJECT

private:
    FakePlatform platform;
    std::unique_ptr<EventLogger> logger;
    std::unique_ptr<KeyboardMonitor> monitor;

    void startFresh()
    {
        platform = FakePlatform{};
        logger = std::make_unique<EventLogger>();
        monitor = std::make_unique<KeyboardMonitor>(platform.services(), u"test-key"_qs);
        monitor->setLogger(logger.get());
        monitor->setChatClient(unreachableChatService());
        monitor->startMonitoring();
        QVERIFY(monitor->isMonitoring());
        logger->clearEvents();
        QCoreApplication::processEvents();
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
        QStringList detected;
        connect(monitor.get(), &KeyboardMonitor::commandDetected, this,
                [&](const QString &mode, const QString &input, const QString &keyword, int length) {
                    detected << mode + u'|' + input + u'|' + keyword + u'|' + QString::number(length);
                    QVERIFY(monitor->typedBuffer().isEmpty());
                });
        play(platform, steps);
        QCOMPARE(detected, detections);
        QCOMPARE(keyMessages(loggedMessages(*logger)), messages);
        QCOMPARE(monitor->typedBuffer().text(), buffer);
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
        const quint64 before = monitor->typedBuffer().appendedCount();
        play(platform, steps);
        QCOMPARE(monitor->typedBuffer().isExact(), exact);
        QCOMPARE(monitor->typedBuffer().codePointCount(), codePoints);
        QCOMPARE(monitor->typedBuffer().appendedCount() - before, quint64(appended));
    }

    void trimAt201()
    {
        startFresh();
        const QString typed = QString(150, u'a') + QString(50, u'b');
        platform.keys->type(typed);
        QCOMPARE(monitor->typedBuffer().size(), 200);
        QVERIFY(loggedMessages(*logger).isEmpty());
        platform.keys->type(u"c"_qs);
        QCOMPARE(monitor->typedBuffer().text(), QString(49, u'a') + QString(50, u'b') + u"c"_qs);
        QCOMPARE(monitor->typedBuffer().size(), 100);
        QCOMPARE(loggedMessages(*logger), QStringList{u"ℹ️ Buffer trimmed to prevent overflow"_qs});
    }

    // Smart mode asks the window system, which may stall: the key handler only starts the run,
    // and the routing lines follow in order once the window system answers.
    void smartTriggerReturnsBeforeTheWindowSystemAnswers()
    {
        startFresh();
        platform.windows->app = platform::FrontmostApplication{u"org.mozilla.Thunderbird"_qs, u"Thunderbird"_qs, 7};
        platform.windows->gate = std::make_shared<QSemaphore>(0);
        QElapsedTimer handling;
        handling.start();
        platform.keys->type(u"see you then vireoot"_qs);
        QVERIFY2(handling.elapsed() < 5000, "the key handler waited for the window system");
        QCOMPARE(platform.windows->appQueries, 0);
        const QStringList started{u"✅ Keyword 'vireoot' detected. Input: 'see you then' (total: 20 chars)"_qs,
                                  u"🚀 Process smart command..."_qs, u"🔍 Smart routing: analyzing context..."_qs};
        QCOMPARE(loggedMessages(*logger), started);

        platform.windows->gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages(*logger).contains(u"🤖 Generating AI response without screen capture..."_qs),
                                 5000);
        const QStringList routed = started + QStringList{u"🔍 Detecting context for: Thunderbird (org.mozilla.Thunderbird)"_qs,
                                       u"📧 Email app detected: Thunderbird"_qs,
                                       u"✅ Smart routing: EMAIL context detected"_qs, u"🎯 Final mode: email"_qs,
                                       u"📝 User input: 'see you then' (12 chars)"_qs,
                                       u"🤖 Generating AI response without screen capture..."_qs};
        QCOMPARE(loggedMessages(*logger).mid(0, 9), routed);
    }

    void startStopMessagesAndSingleMonitor()
    {
        FakePlatform fake;
        EventLogger log;
        KeyboardMonitor m(fake.services(), u"k"_qs);
        m.setLogger(&log);
        QSignalSpy changed(&m, &KeyboardMonitor::isMonitoringChanged);
        m.startMonitoring();
        m.startMonitoring();
        QCOMPARE(fake.keys->liveMonitors, 1);
        QCOMPARE(fake.keys->installs, 2);
        QCOMPARE(changed.size(), 3); // on, off, on
        fake.keys->type(u"abc"_qs);
        m.stopMonitoring();
        QCOMPARE(fake.keys->liveMonitors, 0);
        QVERIFY(!m.isMonitoring());
        QVERIFY(m.typedBuffer().isEmpty());
        m.stopMonitoring();
        QCOMPARE(loggedMessages(log),
                 (QStringList{u"ℹ️ Keyboard monitoring stopped"_qs, u"✅ Keyboard monitoring started with built-in API key"_qs,
                              u"ℹ️ Keyboard monitoring stopped"_qs, u"✅ Keyboard monitoring started with built-in API key"_qs,
                              u"ℹ️ Keyboard monitoring stopped"_qs, u"ℹ️ Keyboard monitoring stopped"_qs}));
        QCOMPARE(log.events().at(2).type, EventType::Success);
    }

    void startRefusals_data()
    {
        QTest::addColumn<bool>("input");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<bool>("refuseInstall");
        QTest::addColumn<QString>("firstMessage");
        QTest::newRow("no input access") << false << u"k"_qs << false
                                         << u"❌ Cannot start: Accessibility permission required"_qs;
        QTest::newRow("no api key") << true << QString() << false << u"❌ Cannot start: API key not configured"_qs;
        QTest::newRow("monitor refused") << true << u"k"_qs << true
                                         << u"❌ Cannot start: keyboard monitor could not be installed"_qs;
    }
    void startRefusals()
    {
        QFETCH(bool, input);
        QFETCH(QString, apiKey);
        QFETCH(bool, refuseInstall);
        QFETCH(QString, firstMessage);
        FakePlatform fake;
        fake.access->input = input;
        fake.keys->refuse = refuseInstall;
        EventLogger log;
        KeyboardMonitor m(fake.services(), apiKey);
        m.setLogger(&log);
        m.startMonitoring();
        QVERIFY(!m.isMonitoring());
        QCOMPARE(fake.keys->liveMonitors, 0);
        const QStringList messages = loggedMessages(log);
        const qsizetype at = messages.indexOf(firstMessage);
        QVERIFY2(at >= 0, qPrintable(messages.join(u'\n')));
        QCOMPARE(log.events().at(log.rowCount() - 1 - at).type, EventType::Error);
        // Only the missing access starts the permission request.
        QCOMPARE(fake.access->inputRequests, input ? 0 : 1);
    }

    void destroyingWhileMonitoringRemovesTheMonitor()
    {
        FakePlatform fake;
        {
            KeyboardMonitor m(fake.services(), u"k"_qs);
            m.startMonitoring();
            QCOMPARE(fake.keys->liveMonitors, 1);
        }
        QCOMPARE(fake.keys->liveMonitors, 0);
        QVERIFY(!fake.keys->handler);
    }

    void withoutLoggerNothingIsLogged()
    {
        FakePlatform fake;
        KeyboardMonitor m(fake.services(), u"k"_qs);
        m.setChatClient(unreachableChatService());
        QSignalSpy detected(&m, &KeyboardMonitor::commandDetected);
        m.startMonitoring();
        fake.keys->type(u"x vireot"_qs);
        QCOMPARE(detected.size(), 1);
        // The run's refused request ends in the event loop: let it, so the run does not outlive
        // the test unfinished.
        QTest::qWait(300);
    }

    // Random events never break the buffer's invariants.
    void randomEventsKeepInvariants()
    {
        FakePlatform fake;
        KeyboardMonitor m(fake.services(), u"k"_qs);
        m.setChatClient(unreachableChatService());
        m.startMonitoring();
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
            const TypedBuffer &buffer = m.typedBuffer();
            QVERIFY2(buffer.size() <= TypedBuffer::capacity, qPrintable(QString::number(i)));
            if (i % 64 == 0)
                QCOMPARE(buffer.size(), graphemes::count(buffer.text()));
            for (QChar c : buffer.text())
                QVERIFY2(c == u' ' || !c.isSpace(), qPrintable(QString::number(i)));
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyboardMonitor)
#include "tst_keyboardmonitor.moc"
