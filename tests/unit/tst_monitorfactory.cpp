// The views' monitors as a group: each made with the factory's services and key and its view's
// place and log, one of them on at a time, all of them stopped at sign-out, each gone with its view.
#include "engine/KeyboardMonitor.h"
#include "engine/MonitorFactory.h"
#include "fakes/FakePlatform.h"
#include "support/LogMessages.h"

#include <QtTest>

class TestMonitorFactory : public QObject
{
    Q_OBJECT

private slots:
    // Steps: "on:N" / "off:N" switch view N's monitor; "signout" stops every monitor. After them,
    // which monitors are on and what each view's log says last.
    void oneMonitorOnAtATime_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<bool>>("on");
        QTest::addColumn<QStringList>("lastLines");

        const QString started = u"✅ Keyboard monitoring started with built-in API key"_qs;
        const QString stopped = u"ℹ️ Keyboard monitoring stopped"_qs;
        QTest::newRow("one on") << QStringList{u"on:0"_qs} << QList<bool>{true, false} << QStringList{started, QString()};
        QTest::newRow("monitoring moves to the main window")
            << QStringList{u"on:0"_qs, u"on:1"_qs} << QList<bool>{false, true}
            << QStringList{u"ℹ️ Monitoring moved to the main window"_qs, started};
        QTest::newRow("and back to the popover")
            << QStringList{u"on:0"_qs, u"on:1"_qs, u"on:0"_qs} << QList<bool>{true, false}
            << QStringList{started, u"ℹ️ Monitoring moved to the popover"_qs};
        QTest::newRow("a view without a place")
            << QStringList{u"on:1"_qs, u"on:2"_qs} << QList<bool>{false, false, true}
            << QStringList{QString(), u"ℹ️ Monitoring moved to another Vireot window"_qs, started};
        QTest::newRow("a monitor that is off says nothing")
            << QStringList{u"on:0"_qs, u"off:0"_qs, u"on:1"_qs} << QList<bool>{false, true}
            << QStringList{stopped, started};
        QTest::newRow("signing out stops them all")
            << QStringList{u"on:0"_qs, u"on:1"_qs, u"signout"_qs} << QList<bool>{false, false}
            << QStringList{stopped, stopped};
    }
    void oneMonitorOnAtATime()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<bool>, on);
        QFETCH(QStringList, lastLines);

        FakePlatform fake;
        MonitorFactory factory(fake.services(), u"k"_qs);
        const QStringList places{u"the popover"_qs, u"the main window"_qs, QString()};
        std::vector<std::unique_ptr<EventLogger>> logs;
        std::vector<std::unique_ptr<QObject>> views;
        std::vector<KeyboardMonitor *> monitors;
        for (qsizetype i = 0; i < on.size(); ++i) {
            logs.push_back(std::make_unique<EventLogger>());
            views.push_back(std::make_unique<QObject>());
            monitors.push_back(factory.create(places[i], logs.back().get(), views.back().get()));
            QCOMPARE(monitors.back()->parent(), views.back().get());
            QCOMPARE(monitors.back()->place(), places[i]);
            QCOMPARE(monitors.back()->logger(), logs.back().get());
            QCOMPARE(monitors.back()->apiKey(), u"k"_qs);
        }
        for (const QString &step : steps) {
            if (step == u"signout") {
                // from any view's monitor, as the views sign out
                monitors.back()->stopEveryMonitor();
                continue;
            }
            KeyboardMonitor *monitor = monitors[step.section(u':', 1).toInt()];
            if (step.startsWith(u"on:"))
                monitor->startMonitoring();
            else
                monitor->stopMonitoring();
        }
        for (qsizetype i = 0; i < on.size(); ++i) {
            QCOMPARE(monitors[i]->isMonitoring(), on[i]);
            QCOMPARE(loggedMessages(*logs[i]).value(loggedMessages(*logs[i]).size() - 1), lastLines.value(i));
        }
        // One key source handler at most: two monitors on would each act on every trigger.
        QCOMPARE(fake.keys->liveMonitors, on.contains(true) ? 1 : 0);
    }

    // A start still waiting for the first access check is dropped when another monitor goes on.
    void aPendingStartIsDropped()
    {
        FakePlatform fake;
        MonitorFactory factory(fake.services(), u"k"_qs);
        QObject view;
        KeyboardMonitor *other = factory.create(u"the main window"_qs, nullptr, &view);
        QTRY_COMPARE(fake.access->checksInFlight, 0);
        fake.access->holdChecks = true;
        KeyboardMonitor *waiting = factory.create(u"the popover"_qs, nullptr, &view);
        waiting->startMonitoring(); // pending: its first check has not answered
        other->startMonitoring();
        QVERIFY(other->isMonitoring());
        fake.access->holdChecks = false;
        QTRY_COMPARE(fake.access->checksInFlight, 0);
        QCoreApplication::processEvents();
        QVERIFY(!waiting->isMonitoring());
        QVERIFY(other->isMonitoring());
    }

    // A view's monitor goes with the view; the factory follows the ones left.
    void monitorsGoWithTheirViews()
    {
        FakePlatform fake;
        MonitorFactory factory(fake.services(), u"k"_qs);
        auto popover = std::make_unique<QObject>();
        QObject mainWindow;
        KeyboardMonitor *first = factory.create(u"the popover"_qs, nullptr, popover.get());
        KeyboardMonitor *second = factory.create(u"the main window"_qs, nullptr, &mainWindow);
        first->startMonitoring();
        QCOMPARE(factory.monitors(), (QList<KeyboardMonitor *>{first, second}));
        popover.reset();
        QCOMPARE(fake.keys->liveMonitors, 0);
        QCOMPARE(factory.monitors(), QList<KeyboardMonitor *>{second});
        second->startMonitoring();
        factory.stopEveryMonitor();
        QVERIFY(!second->isMonitoring());
    }

    // Made on its own, a monitor has no platform services and no key: it never starts.
    void aMonitorOnItsOwnIsIdle()
    {
        EventLogger log;
        KeyboardMonitor idle;
        idle.setLogger(&log);
        QVERIFY(idle.apiKey().isEmpty());
        idle.startMonitoring();
        QTRY_VERIFY(!loggedMessages(log).isEmpty());
        QVERIFY(!idle.isMonitoring());
        QCOMPARE(loggedMessages(log).value(0), u"❌ Cannot start: Accessibility permission required"_qs);
    }
};

QTEST_GUILESS_MAIN(TestMonitorFactory)

#include "tst_monitorfactory.moc"
