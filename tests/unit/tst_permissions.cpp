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
        const QString stillNeeded = u"❌ Some permissions still needed. Please check System Settings > Privacy & Security."_qs;
        const QString dialogShown = u"⚠️ Accessibility permission dialog shown. Please grant access in System Settings."_qs;

        QTest::newRow("everything granted")
            << true << true << QString() << int(Attempt::Captured) << QString()
            << QStringList{request, u"✅ Accessibility permission already granted"_qs, attempt,
                           u"✅ Screen Recording permission granted via ScreenCaptureKit"_qs, allGranted};
        QTest::newRow("no input access, with the reason")
            << false << true << u"this is a Wayland session"_qs << int(Attempt::Captured) << QString()
            << QStringList{request, dialogShown, u"⚠️ Input access unavailable: this is a Wayland session"_qs, attempt,
                           u"✅ Screen Recording permission granted via ScreenCaptureKit"_qs, stillNeeded};
        QTest::newRow("capture refused with a permission message")
            << true << false << QString() << int(Attempt::Failed) << u"The user declined permission"_qs
            << QStringList{request, u"✅ Accessibility permission already granted"_qs, attempt,
                           u"⚠️ Screen Recording permission dialog should have appeared. Please grant access in System "
                           u"Settings > Privacy & Security > Screen Recording."_qs,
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
            u"❌ Some permissions still needed. Please check System Settings > Privacy & Security."_qs));

        fake.access->screen = true; // granted in the dialog, after the final check
        QVERIFY(screen.wait(1500));
        QVERIFY(monitor.hasScreenPermission());

        monitor.startMonitoring();
        QVERIFY(monitor.isMonitoring());
    }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
