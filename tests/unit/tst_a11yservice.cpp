// The desktop's accessibility service on a private session bus with the real AT-SPI bus
// launcher: Vireot reads that it is off, leaves it off until the user presses the button, and
// then turns it on.
#include "engine/KeyboardMonitor.h"
#include "log/EventLogger.h"
#include "platform/desktop/AccessibilityBusService.h"
#include "support/LogMessages.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>

using platform::desktop::AccessibilityBusService;

class TestAccessibilityService : public QObject
{
    Q_OBJECT

private:
    QProcess m_bus;
    QProcess m_launcher;

    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

private slots:
    void initTestCase()
    {
        // The GNOME setting, where its schema is installed, must not reach the user's own.
        qputenv("GSETTINGS_BACKEND", "memory");
        m_bus.setProgram(QStringLiteral(DBUS_DAEMON));
        m_bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_bus.start();
        QVERIFY(m_bus.waitForStarted(10000));
        QElapsedTimer timer;
        timer.start();
        while (!m_bus.canReadLine() && timer.elapsed() < 10000)
            m_bus.waitForReadyRead(1000);
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY2(address.startsWith("unix:"), address.constData());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_launcher.setProgram(QStringLiteral(ATSPI_BUS_LAUNCHER));
        m_launcher.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        m_launcher.start();
        QVERIFY(m_launcher.waitForStarted(10000));
        // the launcher answers once it owns its name on the bus
        QTRY_VERIFY_WITH_TIMEOUT(AccessibilityBusService::isOnNow().has_value(), 20000);
    }
    void cleanupTestCase()
    {
        stop(m_launcher);
        stop(m_bus);
    }

    void turnsOnOnlyOnThePress()
    {
        QCOMPARE(AccessibilityBusService::isOnNow(), std::optional<bool>(false));
        platform::Services services;
        services.accessibility = std::make_shared<AccessibilityBusService>();
        EventLogger logger;
        KeyboardMonitor monitor(services, u"k"_qs);
        monitor.setLogger(&logger);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.accessibilityServiceOff(), 20000);
        // finding it off changed nothing
        QCOMPARE(AccessibilityBusService::isOnNow(), std::optional<bool>(false));

        monitor.turnOnAccessibilityService();
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.accessibilityServiceOff(), 20000);
        QCOMPARE(AccessibilityBusService::isOnNow(), std::optional<bool>(true));
        QVERIFY(loggedMessages(logger).contains(u"✅ Accessibility turned on"_qs));
    }
};

QTEST_GUILESS_MAIN(TestAccessibilityService)
#include "tst_a11yservice.moc"
