// Process entry: one running Vireot per user; a second start hands its addresses over and ends.
#include "app/Application.h"
#include "app/PlatformBackend.h"
#include "app/SingleInstance.h"
#include "capture/OcrThreadLimit.h"
#include "capture/TextRecognition.h"
#include "platform/ibus/IBusComponentFile.h"
#include "platform/ibus/IBusLayouts.h"

#include <QApplication>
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
    // Text recognition runs several times slower unless OpenMP sees this before the process starts.
    capture::ensureOcrThreadLimit(argc, argv);
    std::optional<OwnInputMethodGuard> ownInputMethod(std::in_place);
    QApplication app(argc, argv);
    ownInputMethod.reset(); // read by now; programs Vireot starts get the user's own setting
    QApplication::setApplicationName(QStringLiteral("Vireot"));
    QApplication::setDesktopFileName(QString::fromUtf8(config::appId));
    SingleInstance instance(QString::fromUtf8(config::appId));
    if (!instance.becomePrimary())
        return instance.forwardToPrimary(SingleInstance::addressArguments(app.arguments())) ? 0 : 1;
    platform::setDefaultServices(
        choosePlatformBackend(QGuiApplication::platformName(), QCoreApplication::applicationFilePath()).services);
    capture::warmUpTextRecognition(); // the first Twitter reply need not wait for Tesseract's start-up
    Application vireot(instance, SingleInstance::addressArguments(app.arguments()));
    return app.exec();
}
