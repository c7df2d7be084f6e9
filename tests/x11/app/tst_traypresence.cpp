// The question to the StatusNotifier watcher on a real (private) session bus: a watcher that
// says a host is registered, one that says none is, none at all, and a name with nothing behind
// it. The question is asked off the UI thread, which stays free to answer the bus meanwhile (here
// the watcher lives in the test's own process).
#include "app/TrayPresence.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QObject>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

class Watcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

public:
    explicit Watcher(bool host) : m_host(host) {}
    bool isHostRegistered() const { return m_host; }

private:
    bool m_host;
};

} // namespace

class TestTrayPresence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the X server fixture's private session bus");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void asksTheWatcher_data()
    {
        QTest::addColumn<QString>("watcher"); // none, host, no host, name only
        QTest::addColumn<int>("expected");    // -1: no answer
        QTest::newRow("no watcher on the bus") << u"none"_qs << -1;
        QTest::newRow("a watcher with a host") << u"host"_qs << 1;
        QTest::newRow("a watcher without a host (stock GNOME with the watcher alone)") << u"no host"_qs << 0;
        QTest::newRow("the name, nothing behind it") << u"name only"_qs << -1;
    }
    void asksTheWatcher()
    {
        QFETCH(QString, watcher);
        QFETCH(int, expected);

        // The watcher on a connection of its own, served by this thread's event loop.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"watcher"_qs);
        QVERIFY(bus.isConnected());
        Watcher object(watcher == u"host");
        if (watcher != u"none") {
            QVERIFY(bus.registerService(watcherName));
            if (watcher != u"name only")
                QVERIFY(bus.registerObject(u"/StatusNotifierWatcher"_qs, &object, QDBusConnection::ExportAllProperties));
        }
        QElapsedTimer timer;
        timer.start();
        const std::optional<bool> answer = QCoro::waitFor(tray::statusNotifierHostRegistered(2s));
        QVERIFY(timer.elapsed() < 10000);
        bus.unregisterObject(u"/StatusNotifierWatcher"_qs);
        bus.unregisterService(watcherName);
        QDBusConnection::disconnectFromBus(u"watcher"_qs);

        if (expected < 0)
            QVERIFY(!answer.has_value());
        else
            QCOMPARE(answer, std::optional<bool>(expected == 1));
    }
};

QTEST_GUILESS_MAIN(TestTrayPresence)
#include "tst_traypresence.moc"
