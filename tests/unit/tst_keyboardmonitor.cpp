// The monitor the views see: switching on and off, its refusals, and the road from a trigger to
// the views and to a run. The per-key rules are the key watcher's (tst_keywatcher).
#include "engine/KeyboardMonitor.h"
#include "fakes/FakePlatform.h"
#include "support/LogMessages.h"
#include "support/NoChatService.h"

#include <QSignalSpy>
#include <QtTest>

using EventType = EventLogger::EventType;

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
    // A trigger reaches the views while its key is handled, the buffer already emptied.
    void triggersReachTheViews()
    {
        startFresh();
        QStringList detected;
        connect(monitor.get(), &KeyboardMonitor::commandDetected, this,
                [&](const QString &mode, const QString &input, const QString &keyword, int length) {
                    detected << mode + u'|' + input + u'|' + keyword + u'|' + QString::number(length);
                    QVERIFY(monitor->typedBuffer().isEmpty());
                });
        platform.keys->type(u"thanks vireom"_qs);
        QCOMPARE(detected, QStringList{u"email|thanks|vireom|13"_qs});
        QCOMPARE(loggedMessages(*logger).value(1), u"🚀 Process email command..."_qs);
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
};

QTEST_GUILESS_MAIN(TestKeyboardMonitor)
#include "tst_keyboardmonitor.moc"
