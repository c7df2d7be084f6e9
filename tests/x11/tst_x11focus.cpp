// The tracked focus on a real X server: the active window as openbox reports it, a GTK 3
// program and a window of this process taking turns, and what each window's program is made
// with.
#include "BashTerminal.h"
#include "X11TestSupport.h"
#include "platform/x11/X11FocusTracker.h"

#include <QLineEdit>
#include <QtTest>

Q_DECLARE_METATYPE(platform::ClientToolkit)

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

    // Read from the program's own process, whatever its window class says; not at all for a
    // program that says it runs on another machine.
    void toolkitOfTheActiveWindow_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<platform::ClientToolkit>("toolkit");
        QTest::newRow("GTK program") << u"gtk"_qs << platform::ClientToolkit::Gtk;
        QTest::newRow("Tk program with a class of its own") << u"gitk"_qs << platform::ClientToolkit::Tk;
        QTest::newRow("Tk program saying it runs on another machine") << u"remote gitk"_qs
                                                                      << platform::ClientToolkit::Unknown;
        // Its window names its id in its own namespace (1): only the X server's id is its process.
        QTest::newRow("GTK program classed Tk in a pid namespace of its own") << u"namespaced gtk"_qs
                                                                              << platform::ClientToolkit::Gtk;
        QTest::newRow("VTE terminal") << u"lxterminal"_qs << platform::ClientToolkit::Vte;
        QTest::newRow("this process's Qt window") << u"qt"_qs << platform::ClientToolkit::Qt;
    }
    void toolkitOfTheActiveWindow()
    {
        QFETCH(QString, client);
        QFETCH(platform::ClientToolkit, toolkit);
        platform::x11::X11FocusTracker tracker;
        const QString tkEntry = QStringLiteral(VIREOT_TK_ENTRY);
        const QStringList namespaced{u"unshare"_qs, u"--user"_qs, u"--map-root-user"_qs, u"--pid"_qs, u"--fork"_qs};
        if (client == u"namespaced gtk" && !runTool(namespaced.front(), namespaced.mid(1) + QStringList{u"true"_qs}))
            QSKIP("this machine lets no one make a pid namespace");

        std::unique_ptr<GtkEntry> entry;
        std::unique_ptr<BashTerminal> terminal;
        QLineEdit own;
        std::optional<QString> window;
        if (client == u"gtk")
            entry = std::make_unique<GtkEntry>(QString(), u"toolkitprobe"_qs);
        else if (client == u"gitk")
            entry = std::make_unique<GtkEntry>(QString(), u"Gitk"_qs, tkEntry);
        else if (client == u"remote gitk")
            entry = std::make_unique<GtkEntry>(QString(), u"Gitk"_qs, tkEntry, QStringList{u"elsewhere.invalid"_qs});
        else if (client == u"namespaced gtk")
            entry = std::make_unique<GtkEntry>(QString(), u"Tk"_qs, QStringLiteral(VIREOT_GTK_ENTRY), QStringList(),
                                               namespaced);
        if (entry) {
            window = entry->waitForLine(u"window "_qs);
        } else if (client == u"lxterminal") {
            terminal = std::make_unique<BashTerminal>(u"lxterminal"_qs,
                                                      QStringList{u"--no-remote"_qs, u"--command=bash --norc"_qs});
            window = terminal->window();
        } else {
            own.show();
            QVERIFY(QTest::qWaitForWindowExposed(&own));
            window = QString::number(own.winId());
        }
        QVERIFY(window);
        QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, *window}));
        QTRY_COMPARE_WITH_TIMEOUT(tracker.current().window, window->toULongLong(), 10000);
        QCOMPARE(tracker.current().toolkit, toolkit);
        if (client == u"namespaced gtk") {
            QCOMPARE(tracker.current().windowClass, u"Tk"_qs);
            QCOMPARE(tracker.current().pid, 1); // the window's own word, kept as it is
        }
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
