// Process entry: one running Vireot per user; a second start hands its addresses over and ends.
#include "app/Application.h"
#include "app/PlatformBackend.h"
#include "app/QuitInOrder.h"
#include "app/QuitOnSignals.h"
#include "app/SingleInstance.h"
#include "platform/ibus/IBusComponentFile.h"
#include "platform/ibus/IBusLayouts.h"

#include <QApplication>
#include <QTimer>

#include <config/BuildConfig.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// The IBus daemon's questions, answered without starting the application: the component
// description to install, and the engines for the user's layouts.
std::optional<int> answerIBus(int argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    QByteArray answer;
    if (std::strcmp(argv[1], "--ibus-engines") == 0)
        answer = platform::ibus::enginesXml(platform::ibus::engineLayouts(platform::ibus::configuredXkbSources()));
    else if (std::strcmp(argv[1], "--ibus-component") == 0)
        answer = platform::ibus::componentXml(QString::fromLocal8Bit(argc > 2 ? argv[2] : argv[0]));
    else
        return std::nullopt;
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> answered = answerIBus(argc, argv))
        return *answered;
    chooseSceneGraphBackend();
    // Read before Qt starts: its X11 client takes DESKTOP_STARTUP_ID out of the environment.
    const WindowActivation launchActivation = WindowActivation::fromEnvironment();
    std::optional<OwnInputMethodGuard> ownInputMethod(std::in_place);
    QApplication app(argc, argv);
    ownInputMethod.reset(); // read by now; programs Vireot starts get the user's own setting
    QApplication::setApplicationName(QStringLiteral("Vireot"));
    QApplication::setDesktopFileName(QString::fromUtf8(config::appId));
    SingleInstance instance(QString::fromUtf8(config::appId));
    if (!instance.unguardedReason().isEmpty()) {
        std::fputs(qPrintable(QStringLiteral("Vireot: running without the single-instance guard: ")
                              + instance.unguardedReason() + u'\n'),
                   stdout);
        std::fflush(stdout);
    }
    if (!instance.becomePrimary())
        return instance.forwardToPrimary(SingleInstance::addressArguments(app.arguments()),
                                         launchActivation)
            ? 0
            : 1;
    quitInOrder::endProcessWithinBudget();
    const QuitOnSignals quitOnSignals([](const QString &line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    });
    platform::setDefaultServicesFactory([] {
        return choosePlatformBackend(QGuiApplication::platformName(), QCoreApplication::applicationFilePath())
            .services;
    });
    Application vireot(instance, SingleInstance::addressArguments(app.arguments()));
    // Made once the icon is in the tray, or earlier by the first monitor of a main window opened
    // at launch. The wait lets the event loop answer the tray's embedding first: the backend's
    // connections and threads take a few milliseconds of the main thread. The input-method
    // backend serves its engine from then on.
    QTimer::singleShot(200, &app, [] { platform::defaultServices(); });
    const int exitCode = app.exec();
    // The views, the platform services' threads and the recognition workers go from here on:
    // within what is left of the time quitting may take.
    quitInOrder::teardownWithinBudget();
    return exitCode;
}
