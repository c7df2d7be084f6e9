#pragma once

// A loopback server run by a test: started as a child process that dies with the test (even when
// the test crashes), ready once it prints a given marker, stopped when the object goes away.

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>

#include <signal.h>
#include <sys/prctl.h>

class ServerProcess
{
public:
    ServerProcess()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // Keep the pipe drained so a chatty server never blocks on a full pipe; keep the tail
        // for diagnostics.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_output += m_process.readAllStandardOutput();
            if (m_output.size() > 64 * 1024)
                m_output = m_output.right(32 * 1024);
        });
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the program and waits until its output contains readyMarker. Returns the output up
    // to then, or an empty string when the process did not start or exited before it was ready.
    QString start(const QString &program, const QStringList &arguments, const QString &readyMarker,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                  std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        stop();
        m_output.clear();
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted())
            return {};
        const QDeadlineTimer deadline(timeout);
        while (!m_output.contains(readyMarker.toUtf8())) {
            if (m_process.state() != QProcess::Running || deadline.hasExpired())
                return {};
            m_process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        }
        return QString::fromUtf8(m_output);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString output() const { return QString::fromUtf8(m_output); }

    // A port on 127.0.0.1 that nothing listened on a moment ago.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};
