#include "engine/KeyboardMonitor.h"
#include "fakes/FakePlatform.h"
#include "support/LogMessages.h"

#include <QSignalSpy>
#include <QtTest>

using Attempt = platform::ScreenCaptureAttempt;

class TestPermissions : public QObject
{
    Q_OBJECT

private slots:
    // The service is never switched on without the press; the press switches it on and names
    // what was running before, which reports no roles until it restarts.
    void accessibilityServiceOnlyOnThePress_data()
    {
        QTest::addColumn<std::optional<bool>>("state");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QStringList>("messages");

        const QString on = u"✅ Accessibility turned on"_qs;
        QTest::newRow("off, applications running")
            << std::optional<bool>(false) << QStringList{u"firefox"_qs, u"Gedit"_qs} << QString() << true
            << QStringList{on, u"⚠️ Started before accessibility was on, so password fields there are not recognised "
                               u"until they restart: firefox, Gedit"_qs};
        QTest::newRow("off, nothing else running")
            << std::optional<bool>(false) << QStringList() << QString() << true << QStringList{on};
        QTest::newRow("off, and the service refuses")
            << std::optional<bool>(false) << QStringList{u"Gedit"_qs} << u"access denied"_qs << true
            << QStringList{u"⚠️ Accessibility could not be turned on: access denied"_qs};
        QTest::newRow("already on") << std::optional<bool>(true) << QStringList() << QString() << false
                                    << QStringList();
        QTest::newRow("no service to ask") << std::optional<bool>() << QStringList() << QString() << false
                                           << QStringList();
    }
    void accessibilityServiceOnlyOnThePress()
    {
        QFETCH(std::optional<bool>, state);
        QFETCH(QStringList, running);
        QFETCH(QString, refusal);
        QFETCH(bool, offered);
        QFETCH(QStringList, messages);

        FakePlatform fake;
        fake.accessibility->state = state;
        fake.accessibility->running = running;
        fake.accessibility->refusal = refusal;
        EventLogger logger;
        KeyboardMonitor monitor(fake.services(), u"k"_qs);
        monitor.setLogger(&logger);
        QTRY_COMPARE(fake.accessibility->checks, 1);
        QCOMPARE(monitor.accessibilityServiceOff(), offered);
        QCOMPARE(fake.accessibility->turnOns, 0);
        // neither monitoring nor asking for the other permissions switches it on
        monitor.startMonitoring();
        monitor.requestPermissions();
        QSignalSpy checked(&monitor, &KeyboardMonitor::permissionsChecked);
        QVERIFY(checked.wait(5000));
        QCOMPARE(fake.accessibility->turnOns, 0);
        logger.clearEvents();

        if (!offered)
            return;
        QSignalSpy changed(&monitor, &KeyboardMonitor::accessibilityServiceOffChanged);
        monitor.turnOnAccessibilityService();
        QTRY_COMPARE(loggedMessages(logger).size(), messages.size());
        QCOMPARE(loggedMessages(logger), messages);
        QCOMPARE(fake.accessibility->turnOns, 1);
        QCOMPARE(monitor.accessibilityServiceOff(), !refusal.isEmpty());
        QCOMPARE(changed.size(), refusal.isEmpty() ? 1 : 0);
    }

    void requestFlows_data()
    {
        QTest::addColumn<bool>("input");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("messages");

        const QString request = u"🔑 Requesting all required permissions..."_qs;
        const QString attempt = u"📸 Attempting screen capture to trigger permission dialog..."_qs;
        const QString allGranted = u"✅ All permissions granted! You can now start monitoring."_qs;
        const QString stillNeeded = u"❌ Some permissions still needed. The lines above say what is missing."_qs;
        const QString dialogShown = u"⚠️ Accessibility permission not granted: Vireot has no input access yet."_qs;

        QTest::newRow("everything granted")
            << true << true << QString() << int(Attempt::Captured) << QString()
            << QStringList{request, u"✅ Accessibility permission already granted"_qs, attempt,
                           u"✅ Screen capture permission granted"_qs, allGranted};
        QTest::newRow("no input access, with the reason")
            << false << true << u"this is a Wayland session"_qs << int(Attempt::Captured) << QString()
            << QStringList{request, dialogShown, u"⚠️ Input access unavailable: this is a Wayland session"_qs, attempt,
                           u"✅ Screen capture permission granted"_qs, stillNeeded};
        QTest::newRow("capture refused with a permission message")
            << true << false << QString() << int(Attempt::Failed) << u"The user declined permission"_qs
            << QStringList{request, u"✅ Accessibility permission already granted"_qs, attempt,
                           u"⚠️ Screen capture was not allowed. Please allow it when the desktop asks."_qs,
                           stillNeeded};
        QTest::newRow("capture failed otherwise")
            << true << false << QString() << int(Attempt::Failed) << u"Permission denied by X server"_qs
            << QStringList{request, u"✅ Accessibility permission already granted"_qs, attempt,
                           u"⚠️ Screen capture attempt failed: Permission denied by X server"_qs, stillNeeded};
        QTest::newRow("no display listed")
            << true << true << QString() << int(Attempt::NoDisplay) << QString()
            << QStringList{request, u"✅ Accessibility permission already granted"_qs, attempt, allGranted};
    }
    void requestFlows()
    {
        QFETCH(bool, input);
        QFETCH(bool, screen);
        QFETCH(QString, problem);
        QFETCH(int, outcome);
        QFETCH(QString, error);
        QFETCH(QStringList, messages);

        FakePlatform fake;
        fake.access->input = input;
        fake.access->screen = screen;
        fake.access->problem = problem;
        fake.access->attempt = {Attempt::Outcome(outcome), error};
        EventLogger log;
        KeyboardMonitor monitor(fake.services(), u"k"_qs);
        monitor.setLogger(&log);
        monitor.requestPermissions();
        QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), int(messages.size()), 3000);
        QTest::qWait(600); // nothing more arrives after the final check
        QCOMPARE(loggedMessages(log), messages);
        QCOMPARE(monitor.hasAccessibilityPermission(), input);
        QCOMPARE(monitor.hasScreenPermission(), screen);
    }

    // Flags catch up after the fixed delays: 1 s for the final check, 0.5 s after a slow attempt.
    void flagsCatchUpWhenTheUserGrantsLater()
    {
        FakePlatform fake;
        fake.access->input = false;
        fake.access->screen = false;
        fake.access->captureDelay = std::chrono::milliseconds(1200); // a dialog left open
        EventLogger log;
        KeyboardMonitor monitor(fake.services(), u"k"_qs);
        monitor.setLogger(&log);

        monitor.startMonitoring(); // fails on the stored flag and requests
        QVERIFY(!monitor.isMonitoring());
        fake.access->input = true; // granted while the request runs

        QSignalSpy accessibility(&monitor, &KeyboardMonitor::hasAccessibilityPermissionChanged);
        QSignalSpy screen(&monitor, &KeyboardMonitor::hasScreenPermissionChanged);
        QVERIFY(accessibility.wait(1500));
        QVERIFY(monitor.hasAccessibilityPermission());
        QVERIFY(!monitor.hasScreenPermission());
        QVERIFY(loggedMessages(log).endsWith(
            u"❌ Some permissions still needed. The lines above say what is missing."_qs));

        fake.access->screen = true; // granted in the dialog, after the final check
        QVERIFY(screen.wait(1500));
        QVERIFY(monitor.hasScreenPermission());

        monitor.startMonitoring();
        QVERIFY(monitor.isMonitoring());
    }

    // Access that came after the last check (an input method chosen, a service turned on) is
    // found by the switch-on itself, which looks again before it refuses.
    void aSwitchOnLooksAgainBeforeRefusing()
    {
        FakePlatform fake;
        fake.access->input = false;
        EventLogger log;
        KeyboardMonitor monitor(fake.services(), u"k"_qs);
        monitor.setLogger(&log);
        QTRY_VERIFY(fake.access->screenChecks > 0 && fake.access->checksInFlight == 0); // the first check answered
        QVERIFY(!monitor.hasAccessibilityPermission());

        fake.access->input = true;
        monitor.startMonitoring();
        QTRY_VERIFY(monitor.isMonitoring());
        QVERIFY(monitor.hasAccessibilityPermission());
        QVERIFY(!loggedMessages(log).contains(u"❌ Cannot start: Accessibility permission required"_qs));
        QCOMPARE(fake.access->inputRequests, 0);
    }

    // The checks answer off the UI thread, so a switch-on can come before the first answer: it
    // waits for that answer and then starts, or refuses and asks for access as the answer says.
    void switchOnBeforeTheFirstCheckAnswers_data()
    {
        QTest::addColumn<bool>("input");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("access granted")
            << true
            << QStringList{u"ℹ️ Keyboard monitoring stopped"_qs, u"✅ Keyboard monitoring started with built-in API key"_qs};
        QTest::newRow("access missing")
            << false
            << QStringList{u"❌ Cannot start: Accessibility permission required"_qs,
                           u"🔑 Requesting all required permissions..."_qs,
                           u"⚠️ Accessibility permission not granted: Vireot has no input access yet."_qs,
                           u"⚠️ Input access unavailable: the X server has no RECORD extension"_qs,
                           u"📸 Attempting screen capture to trigger permission dialog..."_qs,
                           u"✅ Screen capture permission granted"_qs,
                           u"❌ Some permissions still needed. The lines above say what is missing."_qs};
    }
    void switchOnBeforeTheFirstCheckAnswers()
    {
        QFETCH(bool, input);
        QFETCH(QStringList, messages);
        FakePlatform fake;
        fake.access->input = input;
        fake.access->problem = u"the X server has no RECORD extension"_qs;
        fake.access->holdChecks = true;
        EventLogger log;
        KeyboardMonitor monitor(fake.services(), u"k"_qs);
        monitor.setLogger(&log);
        QSignalSpy checked(&monitor, &KeyboardMonitor::permissionsChecked);

        monitor.startMonitoring();
        QTRY_VERIFY(fake.access->checksWaiting > 0);
        QVERIFY(!monitor.isMonitoring());
        QCOMPARE(fake.keys->installs, 0);
        QVERIFY2(loggedMessages(log).isEmpty(), qPrintable(loggedMessages(log).join(u'\n')));

        fake.access->holdChecks = false;
        QVERIFY(checked.wait(5000));
        QCOMPARE(monitor.isMonitoring(), input);
        QCOMPARE(fake.keys->liveMonitors, input ? 1 : 0);
        QCOMPARE(fake.access->inputRequests, input ? 0 : 1);
        QTRY_COMPARE_WITH_TIMEOUT(loggedMessages(log).size(), messages.size(), 5000);
        QTest::qWait(600); // nothing more arrives after the final check
        QCOMPARE(loggedMessages(log), messages);
    }

    // Switching off while the switch-on still waits for the first answer cancels it.
    void switchOffBeforeTheFirstCheckAnswers()
    {
        FakePlatform fake;
        fake.access->holdChecks = true;
        EventLogger log;
        KeyboardMonitor monitor(fake.services(), u"k"_qs);
        monitor.setLogger(&log);
        QSignalSpy checked(&monitor, &KeyboardMonitor::permissionsChecked);
        monitor.startMonitoring();
        monitor.stopMonitoring();
        fake.access->holdChecks = false;
        QVERIFY(checked.wait(5000));
        QVERIFY(monitor.hasAccessibilityPermission());
        QVERIFY(!monitor.isMonitoring());
        QCOMPARE(fake.keys->installs, 0);
    }

    // Every line of a request keeps its place however slowly the window system answers.
    void slowChecksKeepTheOrder()
    {
        FakePlatform fake;
        fake.access->checkDelay = std::chrono::milliseconds(700);
        EventLogger log;
        KeyboardMonitor monitor(fake.services(), u"k"_qs);
        monitor.setLogger(&log);
        QSignalSpy checked(&monitor, &KeyboardMonitor::permissionsChecked);
        QVERIFY(checked.wait(5000));
        monitor.requestPermissions();
        const QStringList messages{
            u"🔑 Requesting all required permissions..."_qs, u"✅ Accessibility permission already granted"_qs,
            u"📸 Attempting screen capture to trigger permission dialog..."_qs,
            u"✅ Screen capture permission granted"_qs,
            u"✅ All permissions granted! You can now start monitoring."_qs};
        QTRY_COMPARE_WITH_TIMEOUT(loggedMessages(log).size(), messages.size(), 10000);
        QCOMPARE(loggedMessages(log), messages);
        // The refresh after the capture attempt may still be answering: let it, so nothing of
        // it outlives the test.
        QTRY_COMPARE_WITH_TIMEOUT(fake.access->checksInFlight, 0, 10000);
    }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
