#pragma once

// Helpers for tests on the private X server: running the tools that play the user, and a key
// source that lets a test wait until the monitor has seen everything a tool typed.
#include "platform/FocusTracker.h"
#include "platform/KeySource.h"
#include "platform/x11/X11KeySource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>
#include <vector>

// Runs a program to its end while this process's event loop goes on, so that the process can
// answer the X server meanwhile (a clipboard request, key events). Returns its standard output,
// or nullopt when it failed or did not finish in time.
inline std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments, int timeoutMs = 15000)
{
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return std::nullopt;
    if (!finished.wait(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << "failed:" << process.readAllStandardError();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

inline bool xdotool(const QStringList &arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).has_value();
}

// Plays steps written "type:text" (types the text), "key:k1 k2" (presses each key or
// combination, such as ctrl+c) or "click:n" (presses pointer button n where the pointer is), one
// xdotool run each.
inline bool play(const QStringList &steps)
{
    for (const QString &step : steps) {
        const qsizetype colon = step.indexOf(u':');
        const QString command = step.left(colon);
        const QString rest = step.mid(colon + 1);
        QStringList arguments{command, QStringLiteral("--delay"), QStringLiteral("4")};
        if (command == u"click")
            arguments = QStringList{command, rest};
        else if (command == u"type")
            arguments << rest;
        else
            arguments << rest.split(u' ');
        if (!xdotool(arguments))
            return false;
    }
    return true;
}

// Wraps the real key source. F12 is the marker a test types last: it is not passed on, and once
// it has been seen every key typed before it has been handled. Keeps every event it saw.
class MarkedKeySource : public platform::KeySource
{
public:
    static constexpr quint16 markerKey = 111; // F12

    std::unique_ptr<platform::KeyMonitorHandle> install(Handler handler) override
    {
        auto handle = m_real.install([this, handler = std::move(handler)](const KeyEvent &event) {
            events.push_back(event);
            if (event.type == KeyEvent::KeyDown && event.keyCode == markerKey) {
                ++markers;
                return;
            }
            handler(event);
        });
        if (!handle)
            return nullptr;
        lastMonitor = static_cast<platform::x11::X11KeyMonitor *>(handle.get());
        lastContext = lastMonitor->recordContext();
        return std::make_unique<CountedHandle>(std::move(handle), &liveMonitors);
    }

    // Types the marker and waits until it has come through.
    bool sync(int timeoutMs = 5000)
    {
        const int expected = markers + 1;
        if (!xdotool({QStringLiteral("key"), QStringLiteral("F12")}))
            return false;
        return QTest::qWaitFor([&] { return markers >= expected; }, timeoutMs);
    }

    std::vector<KeyEvent> events;
    int markers = 0;
    int liveMonitors = 0;
    platform::x11::X11KeyMonitor *lastMonitor = nullptr; // valid while that monitor is installed
    unsigned long lastContext = 0;

private:
    struct CountedHandle : platform::KeyMonitorHandle
    {
        CountedHandle(std::unique_ptr<platform::KeyMonitorHandle> inner, int *live) : inner(std::move(inner)), live(live)
        {
            ++*live;
        }
        ~CountedHandle() override { --*live; }
        std::unique_ptr<platform::KeyMonitorHandle> inner;
        int *live;
    };

    platform::x11::X11KeySource m_real;
};

// The GTK 3 entry program (or another program that speaks the same lines, such as the Tk entry),
// read line by line.
class GtkEntry
{
public:
    // windowClass, when given, names the program's WM_CLASS (for example "thunderbird"); `more`
    // are the program's further arguments; `wrapper`, when given, is a command that runs it
    // (such as unshare).
    explicit GtkEntry(const QString &initialText, const QString &windowClass = {},
                      const QString &script = QStringLiteral(VIREOT_GTK_ENTRY), const QStringList &more = {},
                      const QStringList &wrapper = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        QStringList arguments{script, initialText};
        if (!windowClass.isEmpty() || !more.isEmpty())
            arguments << windowClass;
        arguments << more;
        if (wrapper.isEmpty())
            m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        else
            m_process.start(wrapper.front(), wrapper.mid(1) + QStringList{QStringLiteral("/usr/bin/python3")} + arguments);
    }
    ~GtkEntry()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The first line starting with the prefix, without it; waits for it.
    std::optional<QString> waitForLine(const QString &prefix, int timeoutMs = 10000)
    {
        std::optional<QString> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &line : lines) {
                    if (line.startsWith(prefix)) {
                        found = line.mid(prefix.size());
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    QString lastText() const
    {
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            if (it->startsWith(QStringLiteral("text ")))
                return QJsonDocument::fromJson("[" + it->mid(5).toUtf8() + "]").array().at(0).toString();
        }
        return {};
    }

    QStringList lines;
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// The real focus tracker, except that this process's own windows count as another
// application's: the tests' own Qt windows stand in for the user's applications, which Vireot
// would otherwise refuse to read.
class ForeignFocusTracker : public platform::FocusTracker
{
public:
    explicit ForeignFocusTracker(std::shared_ptr<platform::FocusTracker> real)
        : m_real(std::move(real))
        , m_subscription(m_real->subscribe([this](const platform::FocusState &state) { notifyFocusMoved(foreign(state)); }))
    {
    }
    platform::FocusState current() const override { return foreign(m_real->current()); }

private:
    static platform::FocusState foreign(platform::FocusState state)
    {
        state.ownWindow = false;
        return state;
    }
    std::shared_ptr<platform::FocusTracker> m_real;
    std::unique_ptr<platform::FocusSubscription> m_subscription;
};
