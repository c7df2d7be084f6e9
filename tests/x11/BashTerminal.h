#pragma once

#include "X11TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// A terminal running bash with no startup files. Ctrl+X Ctrl+W makes bash write its current line
// to a file: the shell's own reading of what the line holds. (The binding types no character, so
// a keyboard monitor watching the session does not count it as typed text.)
//
// Bash runs in a folder of its own (dir()); with bracketedPaste false, readline takes a paste as
// if it were typed, as bash 5.0 and older and many remote shells do.
class BashTerminal
{
public:
    BashTerminal(const QString &program, const QStringList &arguments, bool bracketedPaste = true)
    {
        m_lineFile = m_dir.filePath(QStringLiteral("line"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!bracketedPaste) {
            QFile inputrc(m_dir.filePath(QStringLiteral("inputrc")));
            if (inputrc.open(QIODevice::WriteOnly))
                inputrc.write("set enable-bracketed-paste off\n");
            environment.insert(QStringLiteral("INPUTRC"), inputrc.fileName());
        }
        m_process.setWorkingDirectory(m_dir.path());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("VIREOT_LINE_FILE"), m_lineFile);
        environment.insert(QStringLiteral("PROMPT_COMMAND"),
                           QStringLiteral("bind -x '\"\\C-x\\C-w\": printf \"%s\" \"$READLINE_LINE\" > \"$VIREOT_LINE_FILE\"'; "
                                          "printf ready > \"$VIREOT_LINE_FILE\""));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(program, arguments);
    }
    ~BashTerminal()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The terminal's window, once bash shows its prompt.
    std::optional<QString> window()
    {
        if (!QTest::qWaitFor([&] { return lineFile() == u"ready"; }, 20000))
            return std::nullopt;
        const auto found = runTool(QStringLiteral("xdotool"),
                                   {u"search"_qs, u"--sync"_qs, u"--onlyvisible"_qs, u"--pid"_qs,
                                    QString::number(m_process.processId())});
        if (!found)
            return std::nullopt;
        return QString::fromUtf8(*found).split(u'\n', Qt::SkipEmptyParts).value(0);
    }
    QString lineFile() const
    {
        QFile file(m_lineFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Asks bash for its line until it reads `expected` or time runs out; the last reading.
    QString lineOnceItReads(const QString &expected)
    {
        QString line;
        (void)QTest::qWaitFor(
            [&] {
                xdotool({u"key"_qs, u"--delay"_qs, u"20"_qs, u"ctrl+x"_qs, u"ctrl+w"_qs});
                (void)QTest::qWaitFor([&] { return lineFile() != u"ready"; }, 1000);
                line = lineFile();
                return line == expected;
            },
            15000);
        return line;
    }

    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_lineFile;
    QProcess m_process;
};
