#pragma once

// A private D-Bus session bus with its own gnome-keyring-daemon (Secret Service), unlocked with a
// known test password, for tests of the keyring storage; or, in its place, a Secret Service that
// takes every call and never answers (silent_keyring.py), as a locked keyring with its prompt
// left open does. Both processes are started by start() and ended by the destructor; the user's
// own keyring is never touched.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

class PrivateKeyring
{
public:
    enum class Service { GnomeKeyring, Silent };

    explicit PrivateKeyring(Service service = Service::GnomeKeyring)
        : m_service(service)
    {
    }
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    ~PrivateKeyring()
    {
        for (QProcess *process : {&m_keyring, &m_bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }

    const QByteArray &address() const { return m_address; }
    // What the silent service printed so far: a "call ..." line for each call it took.
    QString silentServiceOutput()
    {
        m_output += QString::fromUtf8(m_keyring.readAllStandardOutput());
        return m_output;
    }

    // Must run before anything in the process talks to the session bus.
    bool start(QString *problem)
    {
        // Should the test die before its destructors run, the daemons go with it.
        for (QProcess *process : {&m_bus, &m_keyring})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        if (!m_home.isValid())
            return fail(problem, QStringLiteral("no temporary directory"));
        QDir(m_home.path()).mkpath(QStringLiteral("data"));
        QDir(m_home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
            return fail(problem, QStringLiteral("dbus-daemon did not start"));
        const QByteArray address = m_bus.readLine().trimmed();
        m_address = address;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef VIREOT_SILENT_KEYRING
        if (m_service == Service::Silent) {
            const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                  : QStringLiteral("python3");
            m_keyring.start(python, {QStringLiteral(VIREOT_SILENT_KEYRING)});
            if (!m_keyring.waitForStarted(5000) || !m_keyring.waitForReadyRead(10000)
                || !m_keyring.readLine().startsWith("ready"))
                return fail(problem, QStringLiteral("the silent Secret Service did not start"));
            return true;
        }
#endif
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            return fail(problem, QStringLiteral("gnome-keyring-daemon did not start"));
        m_keyring.write("vireot-test-password");
        m_keyring.closeWriteChannel();

        auto bus = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("private-keyring-probe"));
        for (int i = 0; i < 100 && !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")); ++i)
            QTest::qWait(50);
        const bool ready = bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
        QDBusConnection::disconnectFromBus(QStringLiteral("private-keyring-probe"));
        return ready || fail(problem, QStringLiteral("the Secret Service did not appear on the private bus"));
    }

private:
    static bool fail(QString *problem, const QString &why)
    {
        if (problem)
            *problem = why;
        return false;
    }

    Service m_service;
    QByteArray m_address;
    QString m_output;
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
};
