// The tracked focus on a real X server: the active window as openbox reports it, a GTK 3
// program and a window of this process taking turns.
#include "X11TestSupport.h"
#include "platform/x11/X11FocusTracker.h"

#include <QLineEdit>
#include <QtTest>

class TestX11Focus : public QObject
{
    Q_OBJECT

private slots:
    void followsTheActiveWindow()
    {
        platform::x11::X11FocusTracker tracker;
        std::vector<platform::FocusState> moves;
        const auto subscription = tracker.subscribe([&](const platform::FocusState &state) { moves.push_back(state); });

        GtkEntry gtk(QString(), QStringLiteral("focusprobe"));
        const auto gtkWindow = gtk.waitForLine(QStringLiteral("window "));
        QVERIFY(gtkWindow);
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *gtkWindow}));
        QTRY_COMPARE_WITH_TIMEOUT(tracker.current().window, gtkWindow->toULongLong(), 10000);
        const platform::FocusState atGtk = tracker.current();
        QCOMPARE(atGtk.windowClass, QStringLiteral("focusprobe"));
        QVERIFY(atGtk.pid > 0);
        QVERIFY(atGtk.pid != QCoreApplication::applicationPid());
        QVERIFY(!atGtk.ownWindow);
        QVERIFY(!atGtk.passwordField);
        QVERIFY(!moves.empty());
        QCOMPARE(moves.back(), atGtk);

        QLineEdit own;
        own.setWindowTitle(QStringLiteral("own window"));
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        const QString ownId = QString::number(own.winId());
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), ownId}));
        QTRY_COMPARE_WITH_TIMEOUT(tracker.current().window, quint64(own.winId()), 10000);
        QVERIFY(tracker.current().ownWindow);
        QCOMPARE(tracker.current().pid, QCoreApplication::applicationPid());
        QCOMPARE(moves.back(), tracker.current());

        // Back to the other program: no longer our own.
        const size_t before = moves.size();
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *gtkWindow}));
        QTRY_COMPARE_WITH_TIMEOUT(tracker.current().window, gtkWindow->toULongLong(), 10000);
        // Qt lets its window go a moment after the other one is active.
        QTRY_VERIFY_WITH_TIMEOUT(!tracker.current().ownWindow, 10000);
        QVERIFY(moves.size() > before);
    }

    void aDroppedSubscriptionHearsNothing()
    {
        platform::x11::X11FocusTracker tracker;
        int calls = 0;
        auto subscription = tracker.subscribe([&](const platform::FocusState &) { ++calls; });
        subscription.reset();
        QLineEdit own;
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(own.winId())}));
        QTRY_COMPARE_WITH_TIMEOUT(tracker.current().window, quint64(own.winId()), 10000);
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(TestX11Focus)
#include "tst_x11focus.moc"
