#pragma once

#include "TestWindow.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <xcb/xcb.h>

// A private accessibility bus (dbus-daemon) with the real AT-SPI registry daemon, advertised
// on the X root window the way the session's bus launcher does it. Program paths come from
// the build: DBUS_DAEMON, ATSPI_REGISTRYD, SYSTEM_PYTHON, FAKE_BROWSER.
class AtspiBus
{
public:
    AtspiBus()
    {
        m_bus.setProgram(QStringLiteral(DBUS_DAEMON));
        m_bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_address = startAndReadLine(m_bus);
        if (!m_address.startsWith("unix:"))
            return;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QString::fromUtf8(m_address));
        m_registry.setProcessEnvironment(env);
        m_registry.setProcessChannelMode(QProcess::MergedChannels);
        m_registry.setProgram(QStringLiteral(ATSPI_REGISTRYD));
        m_ready = startAndReadLine(m_registry).contains("org.a11y.atspi.Registry");
        if (m_ready)
            TestWindow::setRootProperty("AT_SPI_BUS", m_address);
    }
    ~AtspiBus()
    {
        if (m_ready)
            TestWindow::setRootProperty("AT_SPI_BUS", {});
        stop(m_registry);
        stop(m_bus);
    }
    AtspiBus(const AtspiBus &) = delete;
    AtspiBus &operator=(const AtspiBus &) = delete;

    bool isReady() const { return m_ready; }
    const QByteArray &address() const { return m_address; }

    // Starts a process and returns its first output line, or an empty string when it printed none.
    static QByteArray startAndReadLine(QProcess &process, int timeoutMs = 10000)
    {
        process.start();
        if (!process.waitForStarted(timeoutMs))
            return {};
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < timeoutMs)
            process.waitForReadyRead(int(timeoutMs - timer.elapsed()));
        return process.readLine().trimmed();
    }

    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

private:
    QProcess m_bus;
    QProcess m_registry;
    QByteArray m_address;
    bool m_ready = false;
};

// The stand-in Chromium browser (fake_browser.py): a GTK window with the browser's WM_CLASS
// and title, and an accessibility tree whose showing document has the address `url`.
class FakeBrowser
{
public:
    FakeBrowser(const AtspiBus &bus, const QString &instance, const QString &windowClass, const QString &title,
                const QString &url, const QString &mode = QStringLiteral("answer"))
    {
        m_process.setProgram(QStringLiteral(SYSTEM_PYTHON));
        m_process.setArguments({QStringLiteral(FAKE_BROWSER), QString::fromUtf8(bus.address()), instance, windowClass,
                                title, url, mode});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QByteArray ready = AtspiBus::startAndReadLine(m_process);
        if (ready.startsWith("ready "))
            m_window = xcb_window_t(ready.mid(6).toUInt());
    }
    ~FakeBrowser() { AtspiBus::stop(m_process); }
    FakeBrowser(const FakeBrowser &) = delete;
    FakeBrowser &operator=(const FakeBrowser &) = delete;

    // 0 when the browser did not come up.
    xcb_window_t window() const { return m_window; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    xcb_window_t m_window = 0;
};
