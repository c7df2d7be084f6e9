// The command pipeline from a detected trigger to the paste: real prompt building, the real chat
// client against the stand-in service, real screen-capture logic and OCR over a fake screen, and
// fake input, clipboard and window system.
#include "ChatStandIn.h"
#include "ai/ChatClient.h"
#include "ai/PromptBuilder.h"
#include "engine/KeyboardMonitor.h"
#include "engine/MonitorFactory.h"
#include "support/LogMessages.h"
#include "unit/fakes/FakePlatform.h"

#include <QSignalSpy>
#include <QtTest>

#include <map>

using EventType = EventLogger::EventType;

namespace {
const QString focusWarning = QStringLiteral("⚠️ Focus moved to another window - the reply is on the clipboard");
const QString typedAfterWarning = QStringLiteral("⚠️ Text was typed after the trigger - the reply is on the clipboard");
const QString inexactWarning = QStringLiteral("⚠️ Cannot tell exactly what was typed here - the reply is on the clipboard");
const QString notTakenWarning = QStringLiteral("⚠️ The application has not taken the reply yet - it stays on the clipboard");
const QString cancelledMessage = QStringLiteral("ℹ️ Monitoring stopped - the reply was not pasted");
const QString standInReply = QStringLiteral("Sounds good, see you at 5! 👍");
const QString replaced = QStringLiteral("✅ Response generated and replaced (28 chars)");
} // namespace

// One keyboard for every monitor of the process, as the desktop's is: each installed monitor
// gets every key.
class SharedKeySource : public platform::KeySource
{
public:
    struct Handle : platform::KeyMonitorHandle
    {
        Handle(SharedKeySource *source, int id) : source(source), id(id) {}
        ~Handle() override { source->handlers.erase(id); }
        SharedKeySource *source;
        int id;
    };

    std::unique_ptr<platform::KeyMonitorHandle> install(Handler handler) override
    {
        handlers.emplace(++lastId, std::move(handler));
        return std::make_unique<Handle>(this, lastId);
    }

    void type(const QString &text)
    {
        for (const QChar c : text) {
            const KeyEvent event{KeyEvent::KeyDown, 0, FakeKeySource::keyCodeFor(c), QString(c)};
            std::map<int, Handler> now = handlers; // a handler may switch a monitor off
            for (auto &[id, handler] : now)
                if (handlers.count(id))
                    handler(event);
        }
    }

    std::map<int, Handler> handlers;
    int lastId = 0;
};

class TestPipeline : public QObject
{
    Q_OBJECT

    ChatStandIn m_chat;

    struct Run
    {
        FakePlatform fake;
        EventLogger log;
        std::unique_ptr<KeyboardMonitor> monitor;
    };

    std::unique_ptr<Run> makeRun(const QString &chatMode, const QString &apiKey = QStringLiteral("test-key"))
    {
        auto run = std::make_unique<Run>();
        run->fake.clipboard->content = QStringLiteral("what the user had copied");
        run->monitor = std::make_unique<KeyboardMonitor>(run->fake.services(), apiKey);
        run->monitor->setLogger(&run->log);
        run->monitor->setChatClient(std::make_shared<ai::ChatClient>(m_chat.endpoint(chatMode), apiKey,
                                                                     QStringLiteral("gpt-oss-120b")));
        return run;
    }

private slots:
    void initTestCase() { QVERIFY2(m_chat.start(), qPrintable(m_chat.output())); }

    void replyModeLogsEveryStep()
    {
        auto run = makeRun(QStringLiteral("reply"));
        QCoro::waitFor(run->monitor->processCommand(QStringLiteral("reply"), QStringLiteral("thanks for the update"),
                                                    QStringLiteral("vireot"), 28));
        const QString reply = QStringLiteral("Sounds good, see you at 5! 👍");
        QCOMPARE(loggedMessages(run->log),
                 (QStringList{u"🚀 Process reply command..."_qs, u"🎯 Final mode: reply"_qs,
                              u"📝 User input: 'thanks for the update' (21 chars)"_qs,
                              u"🤖 Generating AI response without screen capture..."_qs,
                              u"🤖 AI response generated: 28 chars"_qs, u"⚡ Starting text replacement process..."_qs,
                              u"⚡ Starting FAST text replacement..."_qs, u"📋 Response copied to clipboard"_qs,
                              u"📋 Selected all text with Ctrl+A"_qs, u"📋 Pasted AI response (overwrites selection)"_qs,
                              u"✅ FAST text replacement completed (28 chars)"_qs,
                              u"✅ Response generated and replaced (28 chars)"_qs}));
        QCOMPARE(run->fake.clipboard->content, reply);
        QCOMPARE(run->fake.injector->posted.size(), size_t(4)); // Cmd+A and Cmd+V, down and up

        const QJsonArray requests = m_chat.requests(QStringLiteral("reply"));
        QVERIFY(!requests.isEmpty());
        QCOMPARE(ChatStandIn::prompt(requests.last()),
                 ai::buildPrompt(QStringLiteral("reply"), QString(), QStringLiteral("thanks for the update")));
    }

    // Each row: the mode typed, the application in front, how the service answers; then the
    // lines the log must show in this order, whether the screen was read and the reply pasted.
    void routes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("chatMode");
        QTest::addColumn<bool>("noDisplays");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("captured");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<bool>("asked"); // the chat service was asked

        QTest::newRow("smart in a mail app")
            << u"smart"_qs << u"com.mozilla.thunderbird"_qs << u"Thunderbird"_qs << u"reply"_qs << false
            << QStringList{u"🔍 Smart routing: analyzing context..."_qs, u"✅ Smart routing: EMAIL context detected"_qs,
                           u"🎯 Final mode: email"_qs, u"🤖 Generating AI response without screen capture..."_qs,
                           u"✅ Response generated and replaced (28 chars)"_qs,
                           u"📊 Summary: EMAIL context → email mode → 28 chars"_qs}
            << false << true << true;
        QTest::newRow("smart in a social app captures the screen")
            << u"smart"_qs << u"com.twitter.twitter-mac"_qs << u"Twitter"_qs << u"reply"_qs << false
            << QStringList{u"✅ Smart routing: SOCIAL MEDIA context detected"_qs, u"🎯 Final mode: twitter"_qs,
                           u"📸 Capturing screen for Twitter context..."_qs,
                           u"📄 Screen content captured: 42 chars"_qs,
                           u"❌ No text content detected in screen capture"_qs}
            << true << false << false;
        QTest::newRow("smart elsewhere routes to reply")
            << u"smart"_qs << u"org.gnome.TextEditor"_qs << u"Text Editor"_qs << u"reply"_qs << false
            << QStringList{u"ℹ️ Smart routing: GENERAL context detected"_qs, u"🎯 Final mode: reply"_qs,
                           u"📊 Summary: GENERAL context → reply mode → 28 chars"_qs}
            << false << true << true;
        QTest::newRow("linkedin never captures")
            << u"linkedin"_qs << u"com.twitter.twitter-mac"_qs << u"Twitter"_qs << u"reply"_qs << false
            << QStringList{u"🎯 Final mode: linkedin"_qs, u"🤖 Generating AI response without screen capture..."_qs,
                           u"✅ Response generated and replaced (28 chars)"_qs}
            << false << true << true;
        QTest::newRow("empty reply types nothing")
            << u"email"_qs << QString() << QString() << u"whitespace-content"_qs << false
            << QStringList{u"🤖 AI response generated: 0 chars"_qs, u"❌ Empty response generated"_qs} << false << false << true;
        QTest::newRow("service error types nothing")
            << u"reply"_qs << QString() << QString() << u"status-500"_qs << false
            << QStringList{u"🤖 Generating AI response without screen capture..."_qs,
                           u"❌ Error: API returned status 500"_qs}
            << false << false << true;
        QTest::newRow("a reply that looks like an error is typed")
            << u"reply"_qs << QString() << QString() << u"error-like-reply"_qs << false
            << QStringList{u"🤖 AI response generated: 43 chars"_qs,
                           u"✅ Response generated and replaced (43 chars)"_qs}
            << false << true << true;
        // No post was read: no reply is written to the error text, nothing is pasted.
        QTest::newRow("twitter with no display asks nothing")
            << u"twitter"_qs << QString() << QString() << u"reply"_qs << true
            << QStringList{u"📸 Capturing screen for Twitter context..."_qs,
                           u"📄 Screen content captured: 27 chars"_qs, u"❌ Error: No display available"_qs}
            << false << false << false;
    }
    void routes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, appId);
        QFETCH(QString, appName);
        QFETCH(QString, chatMode);
        QFETCH(bool, noDisplays);
        QFETCH(QStringList, lines);
        QFETCH(bool, captured);
        QFETCH(bool, pasted);
        QFETCH(bool, asked);

        auto run = makeRun(chatMode);
        if (!appId.isEmpty())
            run->fake.windows->app = platform::FrontmostApplication{appId, appName, 4242};
        if (noDisplays)
            run->fake.screens->screens.clear();
        const qsizetype requestsBefore = m_chat.requests(chatMode).size();

        QCoro::waitFor(run->monitor->processCommand(mode, QStringLiteral("sure"), QStringLiteral("vireoot"), 11));

        const QStringList messages = loggedMessages(run->log);
        qsizetype from = 0;
        for (const QString &line : lines) {
            const qsizetype at = messages.indexOf(line, from);
            QVERIFY2(at >= 0, qPrintable(line + u"\n--- log:\n"_qs + messages.join(u'\n')));
            from = at + 1;
        }
        QCOMPARE(!run->fake.screens->grabs.isEmpty(), captured);
        QCOMPARE(!run->fake.injector->posted.empty(), pasted);
        QCOMPARE(run->fake.clipboard->content == u"what the user had copied"_qs, !pasted);
        if (!pasted)
            QVERIFY(!messages.contains(u"⚡ Starting text replacement process..."_qs));
        if (mode != u"smart")
            QVERIFY(!messages.last().startsWith(u"📊"_qs));

        QCOMPARE(m_chat.requests(chatMode).size(), requestsBefore + (asked ? 1 : 0));
        if (!asked)
            QCOMPARE(run->log.events().first().type, EventType::Error); // the newest first
    }

    void missingKeyAsksNothingAndTypesNothing()
    {
        auto run = makeRun(QStringLiteral("reply"), QString());
        const qsizetype before = m_chat.requests(u"reply"_qs).size();
        QCoro::waitFor(run->monitor->processCommand(u"reply"_qs, u"hi"_qs, u"vireot"_qs, 9));
        QCOMPARE(loggedMessages(run->log).last(), u"❌ Error: API key not configured"_qs);
        QCOMPARE(run->log.events().first().type, EventType::Error);
        QCOMPARE(m_chat.requests(u"reply"_qs).size(), before);
        QVERIFY(run->fake.injector->posted.empty());
    }

    // A trigger typed while another command is still waiting starts its own run; both finish
    // and the keys typed meanwhile are handled at once. The first run's field has had more
    // typed into it since, so its reply waits on the clipboard instead of wiping that.
    void overlappingTriggers()
    {
        auto run = makeRun(QStringLiteral("reply"));
        run->monitor->startMonitoring();
        QSignalSpy detected(run->monitor.get(), &KeyboardMonitor::commandDetected);
        run->fake.keys->type(u"first vireot"_qs);
        run->fake.keys->type(u"second vireol"_qs);
        QCOMPARE(detected.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(
            loggedMessages(run->log).filter(u"✅ Response generated and replaced"_qs).size(), 1, 10000);
        QTRY_COMPARE(loggedMessages(run->log).count(typedAfterWarning), 1);
        QCOMPARE(run->fake.injector->posted.size(), size_t(4));
    }

    // The popover and the main window each have a monitor, and the user switches each on in
    // turn: one monitor is on at a time, the other view's log says where monitoring went, and a
    // trigger asks the service once and pastes once.
    void oneMonitorOnAtATime_data()
    {
        QTest::addColumn<QStringList>("switchedOn"); // the views, in the order they are switched on
        QTest::addColumn<QString>("on");             // the view whose monitor is on at the end
        QTest::addColumn<QStringList>("popoverSays");
        QTest::addColumn<QStringList>("mainSays");

        const QString toMain = u"ℹ️ Monitoring moved to the main window"_qs;
        const QString toPopover = u"ℹ️ Monitoring moved to the popover"_qs;
        QTest::newRow("popover, then main window")
            << QStringList{u"popover"_qs, u"main"_qs} << u"main"_qs << QStringList{toMain} << QStringList{};
        QTest::newRow("main window, then popover")
            << QStringList{u"main"_qs, u"popover"_qs} << u"popover"_qs << QStringList{} << QStringList{toPopover};
        QTest::newRow("popover, main window, popover again")
            << QStringList{u"popover"_qs, u"main"_qs, u"popover"_qs} << u"popover"_qs << QStringList{toMain}
            << QStringList{toPopover};
        QTest::newRow("one view only") << QStringList{u"main"_qs} << u"main"_qs << QStringList{} << QStringList{};
    }
    void oneMonitorOnAtATime()
    {
        QFETCH(QStringList, switchedOn);
        QFETCH(QString, on);
        QFETCH(QStringList, popoverSays);
        QFETCH(QStringList, mainSays);

        FakePlatform fake;
        auto keys = std::make_shared<SharedKeySource>();
        platform::Services services = fake.services();
        services.keySource = keys;
        MonitorFactory views(services, u"test-key"_qs);
        std::map<QString, std::unique_ptr<KeyboardMonitor>> monitors;
        std::map<QString, std::unique_ptr<EventLogger>> logs;
        for (const QString &view : {u"popover"_qs, u"main"_qs}) {
            logs[view] = std::make_unique<EventLogger>();
            monitors[view].reset(
                views.create(view == u"main" ? u"the main window"_qs : u"the popover"_qs, logs[view].get(), nullptr));
            monitors[view]->setChatClient(
                std::make_shared<ai::ChatClient>(m_chat.endpoint(u"reply"_qs), u"test-key"_qs, u"gpt-oss-120b"_qs));
        }
        for (const QString &view : switchedOn) {
            monitors[view]->startMonitoring();
            QVERIFY(monitors[view]->isMonitoring());
        }
        for (const auto &[view, monitor] : monitors)
            QCOMPARE(monitor->isMonitoring(), view == on);
        QCOMPARE(keys->handlers.size(), size_t(1));
        // each move said once, after the monitor it left had stopped
        const auto moves = [&](const QString &view) {
            const QStringList messages = loggedMessages(*logs[view]);
            QStringList said;
            for (qsizetype i = 0; i < messages.size(); ++i)
                if (messages[i].startsWith(u"ℹ️ Monitoring moved"_qs) && i > 0
                    && messages[i - 1] == u"ℹ️ Keyboard monitoring stopped"_qs)
                    said << messages[i];
            return said;
        };
        QCOMPARE(moves(u"popover"_qs), popoverSays);
        QCOMPARE(moves(u"main"_qs), mainSays);

        const qsizetype asked = m_chat.requests(u"reply"_qs).size();
        keys->type(u"thanks for the update vireot"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages(*logs[on]).contains(replaced), 10000);
        QTest::qWait(50); // a second run would have asked by now
        QCOMPARE(m_chat.requests(u"reply"_qs).size(), asked + 1);
        QCOMPARE(fake.injector->posted.size(), size_t(4)); // one select-all and one paste
        for (const auto &[view, log] : logs) {
            QVERIFY(!loggedMessages(*log).contains(notTakenWarning));
            if (view != on)
                QVERIFY(loggedMessages(*log).filter(u"Keyword"_qs).isEmpty());
        }
    }

    // Between the trigger and the answer the user acts; each row is one thing they may do, and
    // where the reply ends up. The service holds its answer until the test has acted.
    void whereTheReplyLands_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QStringList>("before"); // keys typed before the trigger: "type:text" or "key:name"
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("outcome");   // the run's last log line
        QTest::addColumn<QStringList>("keys");  // the keys posted, "A+" for a key-down of A
        QTest::addColumn<QString>("clipboard");

        const QString &reply = standInReply;
        const QStringList fieldKeys{u"A+"_qs, u"A-"_qs, u"V+"_qs, u"V-"_qs};
        const QString copied = u"what the user had copied"_qs;

        QTest::newRow("nothing happens") << QString() << QStringList{} << u"nothing"_qs << replaced << fieldKeys << reply;
        QTest::newRow("focus moved to another window") << QString() << QStringList{} << u"focus elsewhere"_qs
                                                       << focusWarning << QStringList{} << reply;
        QTest::newRow("the target window closed") << QString() << QStringList{} << u"no window"_qs << focusWarning
                                                  << QStringList{} << reply;
        QTest::newRow("characters typed after the trigger") << QString() << QStringList{} << u"type more"_qs
                                                            << typedAfterWarning << QStringList{} << reply;
        // Whatever may have changed the field or its caret since the trigger: the reply waits.
        const auto after = [](const QString &what) {
            return u"⚠️ "_qs + what + u" after the trigger - the reply is on the clipboard"_qs;
        };
        QTest::newRow("a shortcut") << QString() << QStringList{} << u"shortcuts"_qs << after(u"Ctrl+A pressed"_qs)
                                    << QStringList{} << reply;
        QTest::newRow("a click") << QString() << QStringList{} << u"click"_qs << after(u"Clicked"_qs) << QStringList{}
                                 << reply;
        QTest::newRow("Enter") << QString() << QStringList{} << u"enter"_qs << after(u"Enter pressed"_qs)
                               << QStringList{} << reply;
        QTest::newRow("Escape") << QString() << QStringList{} << u"escape"_qs << after(u"Escape pressed"_qs)
                                << QStringList{} << reply;
        QTest::newRow("Tab") << QString() << QStringList{} << u"tab"_qs << after(u"Tab pressed"_qs) << QStringList{}
                             << reply;
        QTest::newRow("BackSpace") << QString() << QStringList{} << u"backspace"_qs << after(u"Text deleted"_qs)
                                   << QStringList{} << reply;
        QTest::newRow("another field of the window") << QString() << QStringList{} << u"other field"_qs
                                                     << after(u"Focus moved to another field"_qs) << QStringList{} << reply;
        QTest::newRow("a password field of the window")
            << QString() << QStringList{} << u"password field"_qs
            << u"⚠️ A password field may have the focus - the reply is on the clipboard"_qs << QStringList{} << reply;
        QTest::newRow("monitoring switched off") << QString() << QStringList{} << u"switch off"_qs << cancelledMessage
                                                 << QStringList{} << copied;
        QTest::newRow("signed out in another view") << QString() << QStringList{} << u"sign out"_qs << cancelledMessage
                                                    << QStringList{} << copied;
        QTest::newRow("the target does not take the paste") << QString() << QStringList{} << u"not taken"_qs
                                                            << notTakenWarning << fieldKeys << reply;

        // "hi there" and the keyword: 15 BackSpaces, one per code point typed, then Shift+Insert.
        QStringList erase15;
        for (int i = 0; i < 15; ++i)
            erase15 << u"51+"_qs << u"51-"_qs;
        QTest::newRow("xterm: typed text erased, pasted from PRIMARY")
            << u"XTerm"_qs << QStringList{} << u"nothing"_qs << replaced
            << (erase15 + QStringList{u"114+(Shift)"_qs, u"114-(Shift)"_qs}) << reply;
        QTest::newRow("terminal: Ctrl+Shift+V") << u"Lxterminal"_qs << QStringList{} << u"nothing"_qs << replaced
                                                << (erase15 + QStringList{u"V+(Shift)"_qs, u"V-(Shift)"_qs}) << reply;
        QTest::newRow("Tk: erase, then Ctrl+V") << u"Tk"_qs << QStringList{} << u"nothing"_qs << replaced
                                                << (erase15 + QStringList{u"V+"_qs, u"V-"_qs}) << reply;
        // "ab", Left, "c": the buffer no longer knows what stands before the caret.
        QTest::newRow("terminal after an arrow key: nothing erased")
            << u"XTerm"_qs << QStringList{u"type:ab"_qs, u"key:left"_qs} << u"nothing"_qs << inexactWarning
            << QStringList{} << reply;
        QTest::newRow("terminal after a word deletion: nothing erased")
            << u"XTerm"_qs << QStringList{u"type:ab"_qs, u"key:option+delete"_qs} << u"nothing"_qs << inexactWarning
            << QStringList{} << reply;
        QTest::newRow("terminal after Ctrl+W: nothing erased")
            << u"XTerm"_qs << QStringList{u"type:ab cd"_qs, u"key:ctrl+w"_qs} << u"nothing"_qs << inexactWarning
            << QStringList{} << reply;
        QTest::newRow("terminal after Ctrl+U: nothing erased")
            << u"XTerm"_qs << QStringList{u"type:ab"_qs, u"key:ctrl+u"_qs} << u"nothing"_qs << inexactWarning
            << QStringList{} << reply;
        QTest::newRow("terminal after Ctrl+H: nothing erased")
            << u"XTerm"_qs << QStringList{u"type:ab"_qs, u"key:ctrl+h"_qs} << u"nothing"_qs << inexactWarning
            << QStringList{} << reply;
        QTest::newRow("terminal: BackSpace keeps the count exact")
            << u"XTerm"_qs << QStringList{u"type:ab"_qs, u"key:delete"_qs} << u"nothing"_qs << replaced
            << (erase15 + QStringList{u"51+"_qs, u"51-"_qs, u"114+(Shift)"_qs, u"114-(Shift)"_qs}) << reply;
    }
    void whereTheReplyLands()
    {
        QFETCH(QString, windowClass);
        QFETCH(QStringList, before);
        QFETCH(QString, meanwhile);
        QFETCH(QString, outcome);
        QFETCH(QStringList, keys);
        QFETCH(QString, clipboard);

        auto run = makeRun(QStringLiteral("held"));
        FakePlatform other;
        MonitorFactory views(other.services(), u"test-key"_qs);
        const std::unique_ptr<KeyboardMonitor> otherView(views.create(QString(), nullptr, nullptr));
        views.adopt(run->monitor.get());
        run->fake.focus->state = {.window = 0x1e00007, .pid = 4242, .windowClass = windowClass, .windowInstance = {}};
        run->monitor->startMonitoring();
        for (const QString &step : before) {
            if (step.startsWith(u"type:"))
                run->fake.keys->type(step.mid(5));
            else if (step == u"key:left")
                run->fake.keys->press(KeyCode::LeftArrow, 0, QString(QChar(0xF702)));
            else if (step == u"key:option+delete")
                run->fake.keys->press(KeyCode::BackSpace, ModifierFlag::Alt);
            else if (step == u"key:delete")
                run->fake.keys->press(KeyCode::BackSpace);
            else if (step.startsWith(u"key:ctrl+")) // W, U, H by their ANSI key codes
                run->fake.keys->press(step.endsWith(u'w') ? 13 : step.endsWith(u'u') ? 32 : 4, ModifierFlag::Control,
                                      step.right(1));
        }
        const qsizetype asked = m_chat.requests(u"held"_qs).size();
        run->fake.keys->type(u"hi there vireot"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(m_chat.requests(u"held"_qs).size(), asked + 1, 10000);
        run->fake.injector->posted.clear();

        if (meanwhile == u"focus elsewhere")
            run->fake.focus->state = {.window = 0x2200003, .pid = 4343, .windowClass = u"Gedit"_qs, .windowInstance = {}};
        else if (meanwhile == u"no window")
            run->fake.focus->state = {};
        else if (meanwhile == u"type more")
            run->fake.keys->type(u" and"_qs);
        else if (meanwhile == u"click")
            run->fake.keys->send({KeyEvent::MouseDown, 0, 0, std::nullopt});
        else if (meanwhile == u"enter")
            run->fake.keys->press(KeyCode::Return);
        else if (meanwhile == u"escape")
            run->fake.keys->press(KeyCode::Escape);
        else if (meanwhile == u"tab")
            run->fake.keys->press(KeyCode::Tab);
        else if (meanwhile == u"backspace")
            run->fake.keys->press(KeyCode::BackSpace);
        else if (meanwhile == u"other field" || meanwhile == u"password field") {
            platform::FocusState to = run->fake.focus->state;
            ++to.field;
            to.passwordField = meanwhile == u"password field";
            run->fake.focus->move(to);
        }         else if (meanwhile == u"shortcuts") {
            run->fake.keys->press(KeyCode::A, ModifierFlag::Control);
            run->fake.keys->press(KeyCode::V, ModifierFlag::Control | ModifierFlag::Shift);
        } else if (meanwhile == u"switch off")
            run->monitor->stopMonitoring();
        else if (meanwhile == u"sign out")
            otherView->stopEveryMonitor();
        else if (meanwhile == u"not taken")
            run->fake.clipboard->targetTakes = false;
        QVERIFY(!otherView->isMonitoring());
        m_chat.release();

        QTRY_VERIFY_WITH_TIMEOUT(!run->log.events().isEmpty() && loggedMessages(run->log).last() == outcome, 10000);
        QTest::qWait(50); // a key posted after the outcome would show by now
        QStringList posted;
        for (const FakeKeyInjector::Posted &event : run->fake.injector->posted) {
            QString name = event.virtualKey == KeyCode::A ? u"A"_qs : event.virtualKey == KeyCode::V ? u"V"_qs
                                                                                                   : QString::number(event.virtualKey);
            name += event.down ? u'+' : u'-';
            const quint64 extra = event.modifiers & ~quint64(ModifierFlag::Control);
            if (extra == ModifierFlag::Shift)
                name += u"(Shift)"_qs;
            posted << name;
        }
        QCOMPARE(posted, keys);
        QCOMPARE(run->fake.clipboard->content, clipboard);
        const QStringList messages = loggedMessages(run->log);
        QCOMPARE(messages.count(outcome), 1);
        if (outcome != replaced)
            QVERIFY(!messages.contains(replaced));
        if (outcome == cancelledMessage)
            QCOMPARE(run->fake.clipboard->writes, 0);
        if (windowClass == u"XTerm" && outcome == replaced)
            QCOMPARE(run->fake.clipboard->primary, standInReply);
        if (outcome == replaced)
            QCOMPARE(run->fake.clipboard->windowsAsked, QList<quint64>{0x1e00007});
    }

    // Where the field's text can be read, the reply replaces the request only: it is selected
    // (through the field, else by keys) and pasted over; a field that holds something else
    // before the caret gets nothing, and one that cannot be read is selected whole as before.
    void onlyTheRequestIsReplaced_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("answer"); // what the field's text answers
        QTest::addColumn<QString>("request"); // what it is asked to select
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("tail"); // log lines in a row, then the run's last one

        using platform::RequestSelection;
        const QStringList paste{u"V+"_qs, u"V-"_qs};
        const QString pasted = u"📋 Pasted AI response (overwrites selection)"_qs;
        const QString typed = u"hi there vireot"_qs;
        QStringList shiftLeft;
        for (int i = 0; i < 15; ++i)
            shiftLeft << u"123+(Shift)"_qs << u"123-(Shift)"_qs;
        QTest::newRow("selected through the field")
            << QStringList{} << int(RequestSelection::Selected) << typed << paste
            << QStringList{u"📋 Selected the request (15 chars)"_qs, pasted, replaced};
        QTest::newRow("the field selects nothing itself: Shift+Left per character")
            << QStringList{} << int(RequestSelection::SelectByKeys) << typed << shiftLeft + paste
            << QStringList{u"📋 Selected the request with Shift+Left (15 chars)"_qs, pasted, replaced};
        QTest::newRow("the text cannot be read: the whole field, as before")
            << QStringList{} << int(RequestSelection::NoText) << typed << QStringList{u"A+"_qs, u"A-"_qs} + paste
            << QStringList{u"📋 Selected all text with Ctrl+A"_qs, pasted, replaced};
        QTest::newRow("something else before the caret: nothing pasted")
            << QStringList{} << int(RequestSelection::NotBeforeCaret) << typed << QStringList{}
            << QStringList{u"⚠️ The text before the caret is not what was typed - the reply is on the clipboard"_qs};
        QTest::newRow("the field does not answer: nothing pasted")
            << QStringList{} << int(RequestSelection::Unanswered) << typed << QStringList{}
            << QStringList{u"⚠️ The field did not say what it holds - the reply is on the clipboard"_qs};
        QTest::newRow("after an arrow key the request is not known")
            << QStringList{u"type:ab"_qs, u"key:left"_qs} << int(RequestSelection::NotBeforeCaret) << QString()
            << QStringList{}
            << QStringList{u"⚠️ The text before the caret is not what was typed - the reply is on the clipboard"_qs};
    }
    void onlyTheRequestIsReplaced()
    {
        QFETCH(QStringList, before);
        QFETCH(int, answer);
        QFETCH(QString, request);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, tail);

        auto run = makeRun(QStringLiteral("reply"));
        run->fake.focusedText = std::make_shared<FakeFocusedText>();
        run->fake.focusedText->answer = {platform::RequestSelection::Outcome(answer), 15};
        run->monitor = std::make_unique<KeyboardMonitor>(run->fake.services(), u"test-key"_qs);
        run->monitor->setLogger(&run->log);
        run->monitor->setChatClient(std::make_shared<ai::ChatClient>(m_chat.endpoint(u"reply"_qs), u"test-key"_qs,
                                                                     QStringLiteral("gpt-oss-120b")));
        run->fake.focus->state = {.window = 0x1e00007, .pid = 4242, .windowClass = u"Mousepad"_qs, .windowInstance = {},
                                  .field = 7};
        QTRY_VERIFY(run->monitor->hasAccessibilityPermission());
        run->monitor->startMonitoring();
        for (const QString &step : before) {
            if (step.startsWith(u"type:"))
                run->fake.keys->type(step.mid(5));
            else if (step == u"key:left")
                run->fake.keys->press(KeyCode::LeftArrow, 0, QString(QChar(0xF702)));
        }
        run->fake.injector->posted.clear();
        run->fake.keys->type(u"hi there vireot"_qs);

        QTRY_VERIFY_WITH_TIMEOUT(!run->log.events().isEmpty() && loggedMessages(run->log).last() == tail.last(), 10000);
        QTest::qWait(50); // a key posted after the outcome would show by now
        QStringList posted;
        for (const FakeKeyInjector::Posted &event : run->fake.injector->posted) {
            QString name = event.virtualKey == KeyCode::A ? u"A"_qs : event.virtualKey == KeyCode::V ? u"V"_qs
                                                                                                   : QString::number(event.virtualKey);
            name += event.down ? u'+' : u'-';
            if (event.modifiers == ModifierFlag::Shift)
                name += u"(Shift)"_qs;
            posted << name;
        }
        QCOMPARE(posted, keys);
        const QStringList messages = loggedMessages(run->log);
        QCOMPARE(messages.last(), tail.last());
        const QStringList inRow = tail.mid(0, tail.size() - 1);
        if (!inRow.isEmpty())
            QCOMPARE(messages.mid(messages.indexOf(inRow.first()), inRow.size()), inRow);
        QCOMPARE(run->fake.focusedText->asked, (QList<std::pair<quint64, QString>>{{7, request}}));
        QCOMPARE(run->fake.clipboard->content, standInReply);
    }

    // A reply is untrusted: what a terminal or a field would act on never reaches either.
    void hostileReplyIsCleaned_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("text field") << QString() << u"touch vireot-pwned[201~2Jok!\nbye"_qs;
        QTest::newRow("xterm") << u"XTerm"_qs << u"touch vireot-pwned[201~2Jok! bye"_qs;
        QTest::newRow("terminal") << u"Lxterminal"_qs << u"touch vireot-pwned[201~2Jok! bye"_qs;
    }
    void hostileReplyIsCleaned()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, pasted);
        auto run = makeRun(QStringLiteral("hostile"));
        run->fake.focus->state = {.window = 0x1e00007, .pid = 4242, .windowClass = windowClass, .windowInstance = {}};
        run->monitor->startMonitoring();
        run->fake.keys->type(u"hi vireot"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!loggedMessages(run->log).filter(u"✅ Response generated and replaced"_qs).isEmpty(), 10000);
        QCOMPARE(run->fake.clipboard->content, pasted);
        if (windowClass == u"XTerm")
            QCOMPARE(run->fake.clipboard->primary, pasted);
    }

    // A reply of nothing but control characters leaves nothing to paste: the request stays.
    void replyOfControlsOnlyPastesNothing()
    {
        auto run = makeRun(QStringLiteral("only-controls"));
        run->monitor->startMonitoring();
        run->fake.keys->type(u"hi vireot"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages(run->log).contains(u"❌ Empty response generated"_qs), 10000);
        QTest::qWait(50); // a key posted after the outcome would show by now
        QCOMPARE(run->fake.injector->posted.size(), size_t(0));
        QCOMPARE(run->fake.clipboard->content, u"what the user had copied"_qs);
    }

    // A session whose input method commits text (GNOME through IBus): the same checks of the
    // target and of keys typed meanwhile decide first; then the input method replaces the text
    // typed before the caret (the request, as the buffer holds it, or nothing where that is not
    // known exactly), and only the field reporting the reply back counts as done. No key is
    // ever posted; the clipboard is touched only when the reply cannot be placed.
    void throughAnInputMethod_data()
    {
        QTest::addColumn<int>("outcome"); // what the input method answers
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("erase"); // what the input method is told was typed; -2: not asked
        QTest::addColumn<QStringList>("tail"); // the run's last log lines
        QTest::addColumn<QString>("clipboard");

        using platform::CommitResult;
        const QString copied = u"what the user had copied"_qs;
        const QString start = u"⚡ Starting input method text replacement..."_qs;
        const QString deletedAround = u"⌫ Deleted the request before the cursor (31 chars)"_qs;
        const QString overwrites = u"📝 Committed AI response in place of the request"_qs;
        const QString notPlaced = u"⚠️ Reply not placed in the field (the field's text does not end with the trigger at the cursor)"
                                  u" - the reply is on the clipboard"_qs;

        QTest::newRow("the field reports the reply back")
            << int(CommitResult::Confirmed) << QString() << QStringList{} << u"nothing"_qs << 15
            << QStringList{start, deletedAround, overwrites, u"✅ Input method text replacement completed (28 chars)"_qs, replaced}
            << copied;
        QTest::newRow("never reported back: no completion")
            << int(CommitResult::Unconfirmed) << QString() << QStringList{} << u"nothing"_qs << 15
            << QStringList{start, deletedAround, overwrites, u"⚠️ The application did not report the reply back: check the field"_qs}
            << copied;
        QTest::newRow("a field without text: typed characters erased, no completion")
            << int(CommitResult::Committed) << QString() << QStringList{} << u"nothing"_qs << 15
            << QStringList{start, u"⌫ Erased 31 typed characters"_qs, u"📝 Committed AI response after the field's earlier text"_qs,
                           u"⚠️ The application reports no text, so the reply could not be checked"_qs}
            << copied;
        QTest::newRow("the field moved on: left alone, the reply on the clipboard")
            << int(CommitResult::Refused) << u"the field's text does not end with the trigger at the cursor"_qs
            << QStringList{} << u"nothing"_qs << 15 << QStringList{start, notPlaced} << standInReply;
        // The input method reads the field itself: an arrow key before the trigger does not stop
        // the run, the input method only learns that what was typed is not known exactly.
        QTest::newRow("after an arrow key the count is unknown")
            << int(CommitResult::Confirmed) << QString() << QStringList{u"type:ab"_qs, u"key:left"_qs} << u"nothing"_qs
            << -1 << QStringList{u"✅ Input method text replacement completed (28 chars)"_qs, replaced} << copied;
        QTest::newRow("focus moved to another window: not asked")
            << int(CommitResult::Confirmed) << QString() << QStringList{} << u"focus elsewhere"_qs << -2
            << QStringList{u"⚡ Starting text replacement process..."_qs, focusWarning} << standInReply;
        QTest::newRow("characters typed after the trigger: not asked")
            << int(CommitResult::Confirmed) << QString() << QStringList{} << u"type more"_qs << -2
            << QStringList{u"⚡ Starting text replacement process..."_qs, typedAfterWarning} << standInReply;
        QTest::newRow("monitoring switched off: not asked")
            << int(CommitResult::Confirmed) << QString() << QStringList{} << u"switch off"_qs << -2
            << QStringList{cancelledMessage} << copied;
    }
    void throughAnInputMethod()
    {
        QFETCH(int, outcome);
        QFETCH(QString, reason);
        QFETCH(QStringList, before);
        QFETCH(QString, meanwhile);
        QFETCH(int, erase);
        QFETCH(QStringList, tail);
        QFETCH(QString, clipboard);

        auto run = makeRun(QStringLiteral("held"));
        run->fake.committer = std::make_shared<FakeTextCommitter>();
        run->fake.committer->answer = {platform::CommitResult::Outcome(outcome), outcome == platform::CommitResult::Refused ? 0 : 31, reason};
        run->monitor = std::make_unique<KeyboardMonitor>(run->fake.services(), u"test-key"_qs);
        run->monitor->setLogger(&run->log);
        run->monitor->setChatClient(std::make_shared<ai::ChatClient>(m_chat.endpoint(u"held"_qs), u"test-key"_qs,
                                                                     QStringLiteral("gpt-oss-120b")));
        run->fake.focus->state = {.window = 0x51, .pid = 4242, .windowClass = u"gedit"_qs, .windowInstance = {}};
        QTRY_VERIFY(run->monitor->hasAccessibilityPermission());
        run->monitor->startMonitoring();
        QVERIFY(run->monitor->isMonitoring());
        for (const QString &step : before) {
            if (step.startsWith(u"type:"))
                run->fake.keys->type(step.mid(5));
            else if (step == u"key:left")
                run->fake.keys->press(KeyCode::LeftArrow, 0, QString(QChar(0xF702)));
        }
        const qsizetype asked = m_chat.requests(u"held"_qs).size();
        run->fake.keys->type(u"hi there vireot"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(m_chat.requests(u"held"_qs).size(), asked + 1, 10000);

        if (meanwhile == u"focus elsewhere")
            run->fake.focus->state = {.window = 0x52, .pid = 4343, .windowClass = u"firefox"_qs, .windowInstance = {}};
        else if (meanwhile == u"type more")
            run->fake.keys->type(u" and"_qs);
        else if (meanwhile == u"switch off")
            run->monitor->stopMonitoring();
        m_chat.release();

        QTRY_VERIFY_WITH_TIMEOUT(!run->log.events().isEmpty() && loggedMessages(run->log).last() == tail.last(), 10000);
        QTest::qWait(50); // anything logged after the outcome would show by now
        const QStringList messages = loggedMessages(run->log);
        QCOMPARE(messages.mid(messages.size() - tail.size()), tail);
        if (erase == -2) {
            QVERIFY(run->fake.committer->asked.isEmpty());
        } else {
            QCOMPARE(run->fake.committer->asked.size(), 1);
            QCOMPARE(run->fake.committer->asked.front().text, standInReply);
            QCOMPARE(run->fake.committer->asked.front().keyword, u"vireot"_qs);
            QCOMPARE(run->fake.committer->asked.front().erase, erase);
            QCOMPARE(run->fake.committer->asked.front().request, erase >= 0 ? u"hi there vireot"_qs : QString());
        }
        QVERIFY(run->fake.injector->posted.empty()); // no synthetic keys, ever
        QCOMPARE(run->fake.clipboard->content, clipboard);
        if (tail.last() != replaced)
            QVERIFY(!messages.contains(replaced));
    }

    void twitterWithNoPostAsksNothing()
    {
        auto run = makeRun(QStringLiteral("reply"));
        const qsizetype before = m_chat.requests(u"reply"_qs).size();
        QCoro::waitFor(run->monitor->processCommand(u"twitter"_qs, u"congrats"_qs, u"vireox"_qs, 15));
        QCOMPARE(loggedMessages(run->log).last(), u"❌ No text content detected in screen capture"_qs);
        QCOMPARE(run->log.events().first().type, EventType::Error);
        QCOMPARE(m_chat.requests(u"reply"_qs).size(), before);
        QVERIFY(run->fake.injector->posted.empty());
        QCOMPARE(run->fake.clipboard->writes, 0);
    }

    void monitorDestroyedMidRun()
    {
        auto run = makeRun(QStringLiteral("reply"));
        auto task = run->monitor->processCommand(u"reply"_qs, u"x"_qs, u"vireot"_qs, 7);
        run->monitor.reset(); // while the request is in flight
        QCoro::waitFor(task);
        QVERIFY(run->fake.injector->posted.empty());
    }
};

QTEST_MAIN(TestPipeline)
#include "tst_pipeline.moc"
