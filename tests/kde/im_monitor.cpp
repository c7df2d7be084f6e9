// Vireot's trigger engine served as KWin's input method, for the KDE tests: the real input
// method thread over the connection KWin hands the program it starts, and the real keyboard
// monitor and pipeline, without the application shell. KWin starts it (the session's kwinrc
// names it), so it speaks through files in its folder (--folder, by default
// $XDG_RUNTIME_DIR/vireot-im-monitor): it writes the activity log to `log`, "ready" once keys
// are watched, and reads lines from the named pipe `commands`:
//   chat <url>     the chat service to ask from now on
//   state          writes the input method's view of the active field as "state <json>"
//   permissions    runs the access checks as the main window's button does
#include "ai/ChatClient.h"
#include "engine/KeyboardMonitor.h"
#include "log/EventLogger.h"
#include "platform/wayland/AtspiFocusTracker.h"
#include "platform/waylandim/CompositorConnection.h"
#include "platform/waylandim/InputMethodAccessChecks.h"
#include "platform/waylandim/InputMethodKeySource.h"
#include "platform/waylandim/InputMethodService.h"
#include "platform/waylandim/InputMethodTextCommitter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::waylandim;
using platform::wayland::AtspiFocusTracker;

int main(int argc, char *argv[])
{
    takeCompositorConnection();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype folderAt = arguments.indexOf(QStringLiteral("--folder"));
    const QString folder = folderAt > 0 ? arguments.value(folderAt + 1)
                                        : qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/vireot-im-monitor");
    QDir().mkpath(folder);
    const QByteArray log = QFile::encodeName(folder + QStringLiteral("/log"));
    const QByteArray commands = QFile::encodeName(folder + QStringLiteral("/commands"));
    if (!std::freopen(log.constData(), "a", stdout))
        return 1;
    ::mkfifo(commands.constData(), 0600);
    // Open for writing too, so that a writer closing it is no end of input.
    const int input = ::open(commands.constData(), O_RDWR | O_CLOEXEC);
    if (input < 0)
        return 1;

    auto service = std::make_shared<InputMethodService>(releaseCompositorConnection());
    if (!service->waitUntilConnected(30000)) {
        std::printf("not connected: %s\n", qPrintable(service->state().problem));
        std::fflush(stdout);
        return 1;
    }

    platform::Services services;
    services.keySource = std::make_shared<InputMethodKeySource>(service);
    services.access = std::make_shared<InputMethodAccessChecks>(service);
    services.textCommitter = std::make_shared<InputMethodTextCommitter>(service);
    auto focus = std::make_shared<AtspiFocusTracker>();
    services.focus = focus;
    services.windows = focus;
    service->keys().setFocusHandler([focus] { focus->fieldFocusMoved(); });

    EventLogger logger;
    KeyboardMonitor monitor(services, QStringLiteral("stand-in-key"));
    monitor.setLogger(&logger);
    const auto chatAt = [](const QString &url) {
        return std::make_shared<ai::ChatClient>(url, QStringLiteral("stand-in-key"), QStringLiteral("stand-in-model"));
    };
    // Nothing listens there: the test names its chat service before it types a trigger.
    monitor.setChatClient(chatAt(QStringLiteral("http://127.0.0.1:9/v1/chat/completions")));
    // The access checks answer asynchronously, as they do for the views.
    QElapsedTimer checking;
    checking.start();
    while (!monitor.hasAccessibilityPermission() && checking.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    monitor.startMonitoring();
    if (!monitor.isMonitoring())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier notifier(input, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t n = ::read(input, chunk, sizeof chunk);
        if (n <= 0)
            return;
        pending.append(chunk, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (command.startsWith(QLatin1String("chat "))) {
                monitor.setChatClient(chatAt(command.mid(5).trimmed()));
            } else if (command == QLatin1String("permissions")) {
                monitor.requestPermissions();
            } else if (command == QLatin1String("state")) {
                const FieldState state = service->state();
                const QJsonObject json{{QStringLiteral("connected"), state.connected},
                                       {QStringLiteral("active"), state.active},
                                       {QStringLiteral("password"), state.password},
                                       {QStringLiteral("reports"), state.reportsText},
                                       {QStringLiteral("application"), focus->applicationName()},
                                       {QStringLiteral("text"), state.surroundingText},
                                       {QStringLiteral("cursor"), state.cursor}};
                std::printf("state %s\n", QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
            }
        }
        std::fflush(stdout);
    });
    return app.exec();
}
