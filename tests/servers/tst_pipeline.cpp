// The command pipeline from a detected trigger to the paste: real prompt building, the real chat
// client against the stand-in service, real screen-capture logic and OCR over a fake screen, and
// fake input, clipboard and window system.
#include "ChatStandIn.h"
#include "ai/ChatClient.h"
#include "ai/PromptBuilder.h"
#include "engine/KeyboardMonitor.h"
#include "support/LogMessages.h"
#include "unit/fakes/FakePlatform.h"

#include <QSignalSpy>
#include <QtTest>

using EventType = EventLogger::EventType;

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
                              u"📋 Selected all text with Cmd+A"_qs, u"📋 Pasted AI response (overwrites selection)"_qs,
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
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("chatMode");
        QTest::addColumn<bool>("noDisplays");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("captured");
        QTest::addColumn<bool>("pasted");

        QTest::newRow("smart in a mail app")
            << u"smart"_qs << u"com.mozilla.thunderbird"_qs << u"Thunderbird"_qs << u"reply"_qs << false
            << QStringList{u"🔍 Smart routing: analyzing context..."_qs, u"✅ Smart routing: EMAIL context detected"_qs,
                           u"🎯 Final mode: email"_qs, u"🤖 Generating AI response without screen capture..."_qs,
                           u"✅ Response generated and replaced (28 chars)"_qs,
                           u"📊 Summary: EMAIL context → email mode → 28 chars"_qs}
            << false << true;
        QTest::newRow("smart in a social app captures the screen")
            << u"smart"_qs << u"com.twitter.twitter-mac"_qs << u"Twitter"_qs << u"reply"_qs << false
            << QStringList{u"✅ Smart routing: SOCIAL MEDIA context detected"_qs, u"🎯 Final mode: twitter"_qs,
                           u"📸 Capturing screen for Twitter context..."_qs,
                           u"📄 Screen content captured: 42 chars"_qs,
                           u"📊 Summary: SOCIAL MEDIA context → twitter mode → 28 chars"_qs}
            << true << true;
        QTest::newRow("smart elsewhere routes to reply")
            << u"smart"_qs << u"org.gnome.TextEditor"_qs << u"Text Editor"_qs << u"reply"_qs << false
            << QStringList{u"ℹ️ Smart routing: GENERAL context detected"_qs, u"🎯 Final mode: reply"_qs,
                           u"📊 Summary: GENERAL context → reply mode → 28 chars"_qs}
            << false << true;
        QTest::newRow("linkedin never captures")
            << u"linkedin"_qs << u"com.twitter.twitter-mac"_qs << u"Twitter"_qs << u"reply"_qs << false
            << QStringList{u"🎯 Final mode: linkedin"_qs, u"🤖 Generating AI response without screen capture..."_qs,
                           u"✅ Response generated and replaced (28 chars)"_qs}
            << false << true;
        QTest::newRow("empty reply types nothing")
            << u"email"_qs << QString() << QString() << u"whitespace-content"_qs << false
            << QStringList{u"🤖 AI response generated: 0 chars"_qs, u"❌ Empty response generated"_qs} << false << false;
        QTest::newRow("service error types nothing")
            << u"reply"_qs << QString() << QString() << u"status-500"_qs << false
            << QStringList{u"🤖 Generating AI response without screen capture..."_qs,
                           u"❌ Error: API returned status 500"_qs}
            << false << false;
        QTest::newRow("a reply that looks like an error is typed")
            << u"reply"_qs << QString() << QString() << u"error-like-reply"_qs << false
            << QStringList{u"🤖 AI response generated: 43 chars"_qs,
                           u"✅ Response generated and replaced (43 chars)"_qs}
            << false << true;
        QTest::newRow("twitter with no display still asks")
            << u"twitter"_qs << QString() << QString() << u"reply"_qs << true
            << QStringList{u"📸 Capturing screen for Twitter context..."_qs,
                           u"📄 Screen content captured: 27 chars"_qs, u"✅ Response generated and replaced (28 chars)"_qs}
            << false << true;
    }
    void routes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, bundleId);
        QFETCH(QString, appName);
        QFETCH(QString, chatMode);
        QFETCH(bool, noDisplays);
        QFETCH(QStringList, lines);
        QFETCH(bool, captured);
        QFETCH(bool, pasted);

        auto run = makeRun(chatMode);
        if (!bundleId.isEmpty())
            run->fake.windows->app = platform::FrontmostApplication{bundleId, appName, 4242};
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

        const QJsonArray requests = m_chat.requests(chatMode);
        QCOMPARE(requests.size(), requestsBefore + 1);
        if (noDisplays) // the capture's error text is the tweet the reply is written for
            QCOMPARE(ChatStandIn::prompt(requests.last()),
                     ai::buildPrompt(u"twitter"_qs, u"Error: No display available"_qs, u"sure"_qs));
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
    // and the keys typed meanwhile are handled at once.
    void overlappingTriggers()
    {
        auto run = makeRun(QStringLiteral("reply"));
        run->monitor->startMonitoring();
        QSignalSpy detected(run->monitor.get(), &KeyboardMonitor::commandDetected);
        run->fake.keys->type(u"first vireot"_qs);
        run->fake.keys->type(u"second vireol"_qs);
        QCOMPARE(detected.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(
            loggedMessages(run->log).filter(u"✅ Response generated and replaced"_qs).size(), 2, 10000);
        QCOMPARE(run->fake.injector->posted.size(), size_t(8));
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
