// Vireot's trigger engine served through its IBus engine, for the GNOME and sway tests: the real
// engine thread, the real daemon and the real keyboard monitor and pipeline, without the
// application shell. On GNOME it makes a Vireot source the daemon's engine as a user picks it;
// where the desktop has no input-source picker (sway) the key source does so itself, as in the
// application. It switches monitoring on and prints the activity log; "ready" when keys are
// watched. Lines on standard input:
//   chat <url>     the chat service to ask from now on
//   state          prints the engine's view of the focused field as "state <json>"
//   select         makes a Vireot source the daemon's engine again
//   permissions    runs the access checks as the main window's button does
//   off, on        switches monitoring off and on again
// It ends when standard input closes.
#include "ai/ChatClient.h"
#include "engine/KeyboardMonitor.h"
#include "log/EventLogger.h"
#include "platform/ibus/IBusAccessChecks.h"
#include "platform/ibus/IBusEngineService.h"
#include "platform/ibus/IBusKeySource.h"
#include "platform/ibus/IBusLayouts.h"
#include "platform/ibus/IBusTextCommitter.h"
#include "platform/wayland/AtspiFocusTracker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace platform::ibus;
using platform::wayland::AtspiFocusTracker;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString chatUrl = arguments.value(arguments.indexOf(QStringLiteral("--chat")) + 1);

    auto service = std::make_shared<IBusEngineService>(engineLayouts(configuredXkbSources()),
                                                       QCoreApplication::applicationFilePath());
    if (!service->waitUntilConnected(30000)) {
        std::fprintf(stderr, "not connected: %s\n", qPrintable(service->state().problem));
        return 1;
    }
    // Nobody picks the input source by hand here.
    const platform::desktop::DesktopKind desktop = platform::desktop::currentDesktop();
    const EngineChoice choice = engineChoiceOn(desktop);
    QElapsedTimer waited;
    waited.start();
    if (choice == EngineChoice::User)
        service->selectEngine();
    while (choice == EngineChoice::User && !isVireotEngine(service->state().globalEngine)) {
        if (waited.elapsed() > 30000) {
            std::fprintf(stderr, "the daemon did not take the Vireot engine (it uses %s)\n",
                         qPrintable(service->state().globalEngine));
            return 1;
        }
        QThread::msleep(20);
        if (waited.elapsed() % 2000 < 20)
            service->selectEngine();
    }

    platform::Services services;
    services.keySource = std::make_shared<IBusKeySource>(service, choice);
    services.access = std::make_shared<IBusAccessChecks>(service, desktop);
    services.textCommitter = std::make_shared<IBusTextCommitter>(service);
    auto focus = std::make_shared<AtspiFocusTracker>();
    services.focus = focus;
    services.windows = focus;
    service->keys().setFocusHandler([focus] { focus->fieldFocusMoved(); });

    EventLogger logger;
    KeyboardMonitor monitor(services, QStringLiteral("stand-in-key"));
    monitor.setLogger(&logger);
    monitor.setChatClient(std::make_shared<ai::ChatClient>(chatUrl, QStringLiteral("stand-in-key"),
                                                           QStringLiteral("stand-in-model")));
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

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[4096];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (const QString &command : QString::fromUtf8(line, n).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (command.startsWith(QLatin1String("chat "))) {
                monitor.setChatClient(std::make_shared<ai::ChatClient>(command.mid(5).trimmed(), QStringLiteral("stand-in-key"),
                                                                       QStringLiteral("stand-in-model")));
            } else if (command == QLatin1String("permissions")) {
                monitor.requestPermissions();
            } else if (command == QLatin1String("off")) {
                monitor.stopMonitoring();
            } else if (command == QLatin1String("on")) {
                monitor.startMonitoring();
            } else if (command == QLatin1String("select")) {
                service->selectEngine();
            } else if (command == QLatin1String("state")) {
                const FieldState state = service->state();
                const QJsonObject json{{QStringLiteral("focused"), state.focused},
                                       {QStringLiteral("client"), state.client},
                                       {QStringLiteral("engine"), state.engineName},
                                       {QStringLiteral("password"), state.password},
                                       {QStringLiteral("global"), state.globalEngine},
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
