#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <optional>

// A test program of its own process that talks in lines: what it prints is kept line by line in
// `lines` ("window <xid>" once its window is mapped), and send() writes a line to it. It ends
// when its input closes.
class LineProgram
{
public:
    LineProgram()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
    }
    ~LineProgram()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    LineProgram(const LineProgram &) = delete;
    LineProgram &operator=(const LineProgram &) = delete;

    bool waitForLine(const QString &line, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return lines.contains(line); }, timeoutMs);
    }
    std::optional<QString> window(int timeoutMs = 15000)
    {
        std::optional<QString> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &line : lines) {
                    if (line.startsWith(u"window "))
                        found = line.mid(7);
                }
                return found.has_value();
            },
            timeoutMs);
        return found;
    }
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    qint64 pid() const { return m_process.processId(); }

    QStringList lines;

protected:
    void start(const QProcessEnvironment &environment, const QString &program, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
    }

private:
    QProcess m_process;
};
