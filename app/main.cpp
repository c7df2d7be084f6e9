// Process entry: one running Vireot per user; a second start hands its addresses over and ends.
#include "app/Application.h"
#include "app/QuitOnSignals.h"
#include "app/SingleInstance.h"
#include "platform/x11/X11Services.h"

#include <QApplication>

#include <config/BuildConfig.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    chooseSceneGraphBackend();
    // Read before Qt starts: its X11 client takes DESKTOP_STARTUP_ID out of the environment.
    const WindowActivation launchActivation = WindowActivation::fromEnvironment();
    QApplication app(argc, argv);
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
    const QuitOnSignals quitOnSignals([](const QString &line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    });
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        platform::setDefaultServices(platform::x11::createServices());
    Application vireot(instance, SingleInstance::addressArguments(app.arguments()));
    return app.exec();
}
