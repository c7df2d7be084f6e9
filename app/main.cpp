// Process entry: one running Vireot per user; a second start hands its addresses over and ends.
#include "app/Application.h"
#include "app/SingleInstance.h"
#include "capture/OcrThreadLimit.h"
#include "capture/TextRecognition.h"
#include "platform/x11/X11Services.h"

#include <QApplication>

#include <cstdio>
#include <config/BuildConfig.h>

int main(int argc, char *argv[])
{
    // Text recognition runs several times slower unless OpenMP sees this before the process starts.
    capture::ensureOcrThreadLimit(argc, argv);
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
        return instance.forwardToPrimary(SingleInstance::addressArguments(app.arguments())) ? 0 : 1;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        platform::setDefaultServices(platform::x11::createServices());
    capture::warmUpTextRecognition(); // the first Twitter reply need not wait for Tesseract's start-up
    Application vireot(instance, SingleInstance::addressArguments(app.arguments()));
    return app.exec();
}
