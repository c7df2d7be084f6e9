// Screen text through the desktop portal, for the GNOME tests: Vireot's IBus engine (for the
// caret of the focused field), the portal's screen source and access checks, and the real
// capture chain with Tesseract, without the application shell. A Wayland client (its screens
// are the desktop's). Lines on standard input:
//   state     prints the engine's view of the focused field as "state <json>"
//   select    makes a Vireot source the daemon's engine again
//   access    prints the screen access check as "access <json>"
//   capture   reads the screen near the caret and prints "result <json string>"
// The activity log goes to standard output. It ends when standard input closes.
#include "capture/ScreenTextCapture.h"
#include "capture/TextRecognition.h"
#include "log/EventLogger.h"
#include "platform/desktop/portal/PortalAccessChecks.h"
#include "platform/desktop/portal/PortalScreenSource.h"
#include "platform/ibus/IBusAccessChecks.h"
#include "platform/ibus/IBusEngineService.h"
#include "platform/ibus/IBusLayouts.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace platform::desktop;
using namespace platform::ibus;

namespace {

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QCoro::Task<> checkAccess(std::shared_ptr<platform::AccessChecks> access)
{
    const platform::ScreenAccess screen = co_await access->checkScreenAccess();
    const bool flag = co_await access->hasScreenAccess();
    print(QStringLiteral("access ") + compact({{QStringLiteral("granted"), screen.granted},
                                               {QStringLiteral("canAsk"), screen.canAsk},
                                               {QStringLiteral("flag"), flag},
                                               {QStringLiteral("problem"), screen.problem}}));
}

QCoro::Task<> captureText(capture::ScreenTextCapture *capture)
{
    const QString text = co_await capture->captureScreenForTwitter();
    print(QStringLiteral("result ") + QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("text"), text}})
                                                            .toJson(QJsonDocument::Compact)));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);

    auto service = std::make_shared<IBusEngineService>(engineLayouts(configuredXkbSources()),
                                                       QCoreApplication::applicationFilePath());
    if (!service->waitUntilConnected(30000)) {
        std::fprintf(stderr, "not connected: %s\n", qPrintable(service->state().problem));
        return 1;
    }
    service->selectEngine();

    auto portal = std::make_shared<PortalCapture>();
    platform::Services services;
    services.access = std::make_shared<PortalAccessChecks>(std::make_shared<IBusAccessChecks>(service), portal);
    services.screenSource =
        std::make_shared<PortalScreenSource>(portal, [service] { return service->state().cursorRect; });

    EventLogger logger;
    capture::ScreenTextCapture capture(services, &logger);
    const capture::TextRecognitionHold recognition; // an engine loaded before the first capture
    print(QStringLiteral("ready"));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[4096];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (const QString &command : QString::fromUtf8(line, n).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (command == QLatin1String("select")) {
                service->selectEngine();
            } else if (command == QLatin1String("access")) {
                checkAccess(services.access);
            } else if (command == QLatin1String("capture")) {
                captureText(&capture);
            } else if (command == QLatin1String("state")) {
                const FieldState state = service->state();
                print(QStringLiteral("state ")
                      + compact({{QStringLiteral("focused"), state.focused},
                                 {QStringLiteral("client"), state.client},
                                 {QStringLiteral("global"), state.globalEngine},
                                 {QStringLiteral("password"), state.password},
                                 {QStringLiteral("caret"), QJsonObject{{QStringLiteral("x"), state.cursorRect.x()},
                                                                       {QStringLiteral("y"), state.cursorRect.y()},
                                                                       {QStringLiteral("width"), state.cursorRect.width()},
                                                                       {QStringLiteral("height"), state.cursorRect.height()}}}}));
            }
        }
    });
    return app.exec();
}
