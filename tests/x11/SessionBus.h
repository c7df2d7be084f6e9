#pragma once

#include "AtspiFixture.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>

// A private session bus with a stand-in for the session's accessibility bus launcher, which
// names the private accessibility bus: Qt 6.4 turns its accessibility on only when it finds the
// bus this way (an address given in AT_SPI_BUS_ADDRESS connects it, but leaves it off).
class SessionBus
{
public:
    explicit SessionBus(const QByteArray &accessibilityBus)
    {
        m_bus.setProgram(QStringLiteral(DBUS_DAEMON));
        m_bus.setArguments({u"--session"_qs, u"--nofork"_qs, u"--print-address=1"_qs});
        m_address = AtspiBus::startAndReadLine(m_bus);
        if (!m_address.startsWith("unix:"))
            return;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, QString::fromUtf8(m_address));
        m_launcher.setProcessEnvironment(environment);
        m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_launcher.setProgram(QStringLiteral(SYSTEM_PYTHON));
        m_launcher.setArguments({QStringLiteral(VIREOT_A11Y_BUS_LAUNCHER), QString::fromUtf8(accessibilityBus)});
        m_ready = AtspiBus::startAndReadLine(m_launcher) == "ready";
    }
    ~SessionBus()
    {
        AtspiBus::stop(m_launcher);
        AtspiBus::stop(m_bus);
    }
    // The launcher names another accessibility bus from now on, as after a session restarted it.
    bool nameAccessibilityBus(const QByteArray &accessibilityBus)
    {
        AtspiBus::stop(m_launcher);
        m_launcher.setArguments({QStringLiteral(VIREOT_A11Y_BUS_LAUNCHER), QString::fromUtf8(accessibilityBus)});
        return AtspiBus::startAndReadLine(m_launcher) == "ready";
    }
    bool isReady() const { return m_ready; }
    const QByteArray &address() const { return m_address; }

private:
    QProcess m_bus;
    QProcess m_launcher;
    QByteArray m_address;
    bool m_ready = false;
};
