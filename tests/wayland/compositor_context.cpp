// The window in front and the screen near the caret as a compositor reports them (KWin, sway),
// for the KDE and sway tests: the session's compositor window source with the accessibility
// bus behind it, the context detector of smart mode on top, and the compositor's screen capture
// with the real capture chain and Tesseract, without the application shell or an input method.
// A Wayland client (its screens are the desktop's). Lines on standard input:
//   window            prints the window in front as "window <json>"
//   smart             runs smart mode's context detection and prints "smart <json>"
//   caret X Y W H     the caret the capture reads around (global points; all zeros: none)
//   access            prints the screen access check as "access <json>"
//   capture           reads the screen near the caret and prints "result <json string>"
// The activity log goes to standard output. It ends when standard input closes, unloading
// what it gave the compositor.
#include "capture/ScreenTextCapture.h"
#include "capture/TextRecognition.h"
#include "context/ContextDetector.h"
#include "log/EventLogger.h"
#include "platform/BlockingWorker.h"
#include "platform/Services.h"
#include "platform/desktop/DesktopKind.h"
#include "platform/desktop/portal/PortalAccessChecks.h"
#include "platform/desktop/portal/PortalScreenSource.h"
#include "platform/wayland/AtspiFocusTracker.h"
#include "platform/wayland/CompositorScreen.h"
#include "platform/wayland/CompositorWindows.h"
#include "platform/wayland/KWinScreenshot.h"
#include "platform/wayland/KWinWindows.h"
#include "platform/wayland/SwayWindows.h"
#include "platform/wayland/WlrScreencopy.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace platform;
using namespace platform::wayland;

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

// Input access is the input method's business, which this driver has none of.
class NoInputMethod : public AccessChecks
{
public:
    QCoro::Task<InputAccess> checkInputAccess() override { co_return InputAccess{true, {}}; }
    QCoro::Task<bool> hasScreenAccess() override { co_return false; }
    QCoro::Task<ScreenCaptureAttempt> attemptScreenCapture() override { co_return ScreenCaptureAttempt{}; }
};

QCoro::Task<> reportWindow(std::shared_ptr<WindowInfo> windows, std::shared_ptr<CompositorWindowSource> compositor)
{
    // Tasks are made outside the co_await: GCC 12 destroys a lambda built inside one twice.
    auto task = BlockingWorker::windowSystem().run([windows, compositor] {
        const std::optional<FrontmostApplication> application = windows->frontmostApplication();
        const std::optional<WindowTitle> title = windows->focusedWindowTitle();
        const std::optional<CompositorWindow> raw = compositor ? compositor->activeWindow() : std::nullopt;
        return QJsonObject{{QStringLiteral("answering"), compositor && compositor->answering()},
                           {QStringLiteral("front"), bool(application)},
                           {QStringLiteral("appId"), application ? application->appId.value_or(QString()) : QString()},
                           {QStringLiteral("name"),
                            application ? application->localizedName.value_or(QString()) : QString()},
                           {QStringLiteral("pid"), application ? application->processIdentifier : -1},
                           {QStringLiteral("title"), title ? title->text.value_or(QString()) : QString()},
                           {QStringLiteral("class"), raw ? raw->windowClass : QString()},
                           {QStringLiteral("waylandAppId"), raw ? raw->appId : QString()}};
    });
    const QJsonObject window = co_await std::move(task);
    print(QStringLiteral("window ") + compact(window));
}

QCoro::Task<> reportSmart(std::shared_ptr<WindowInfo> windows, EventLogger *logger)
{
    auto task = BlockingWorker::windowSystem().run([windows, logger] {
        context::ContextDetector detector(windows, logger);
        return detector.getSmartContext();
    });
    const context::AppContext found = co_await std::move(task);
    print(QStringLiteral("smart ")
          + compact({{QStringLiteral("context"), context::describe(found)},
                     {QStringLiteral("type"), context::describe(context::determineContextType(found))}}));
}

QCoro::Task<> checkAccess(std::shared_ptr<AccessChecks> access)
{
    const ScreenAccess screen = co_await access->checkScreenAccess();
    const bool flag = co_await access->hasScreenAccess();
    const ScreenCaptureAttempt attempt = co_await access->attemptScreenCapture();
    print(QStringLiteral("access ") + compact({{QStringLiteral("granted"), screen.granted},
                                               {QStringLiteral("canAsk"), screen.canAsk},
                                               {QStringLiteral("flag"), flag},
                                               {QStringLiteral("problem"), screen.problem},
                                               {QStringLiteral("attempt"), attempt.outcome == ScreenCaptureAttempt::Captured},
                                               {QStringLiteral("attemptError"), attempt.errorDescription}}));
}

QCoro::Task<> captureText(capture::ScreenTextCapture *capture)
{
    const QString text = co_await capture->captureScreenForTwitter();
    print(QStringLiteral("result ")
          + QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact)));
}

} // namespace

int main(int argc, char *argv[])
{
    // The install step asks a program for its IBus component: the driver has none.
    if (argc > 1)
        return 1;
    QGuiApplication app(argc, argv);

    const desktop::DesktopKind kind = desktop::currentDesktop();
    auto accessibility = std::make_shared<AtspiFocusTracker>();
    std::shared_ptr<CompositorWindowSource> compositor;
    std::shared_ptr<CompositorCapture> grabber;
    if (kind == desktop::DesktopKind::Kde) {
        compositor = std::make_shared<KWinWindows>();
        grabber = std::make_shared<KWinScreenshot>();
    } else if (kind == desktop::DesktopKind::Sway) {
        compositor = std::make_shared<SwayWindows>();
        grabber = std::make_shared<WlrScreencopy>();
    } else {
        std::fprintf(stderr, "neither KDE nor sway: XDG_CURRENT_DESKTOP=%s\n", qgetenv("XDG_CURRENT_DESKTOP").constData());
        return 2;
    }
    auto windows = std::make_shared<CompositorWindowInfo>(compositor, accessibility);

    QRect caret;
    const auto caretNow = [&caret] { return caret; };
    auto portal = std::make_shared<desktop::PortalCapture>();
    auto input = std::make_shared<NoInputMethod>();
    Services services;
    services.windows = windows;
    services.access = std::make_shared<CompositorAccessChecks>(
        input, grabber, std::make_shared<desktop::PortalAccessChecks>(input, portal));
    services.screenSource = std::make_shared<CompositorScreenSource>(
        grabber, std::make_shared<desktop::PortalScreenSource>(portal, caretNow), caretNow);

    EventLogger logger;
    capture::ScreenTextCapture capture(services, &logger);
    const capture::TextRecognitionHold recognition; // an engine loaded before the first capture
    print(QStringLiteral("ready"));

    QSocketNotifier input_(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input_, &QSocketNotifier::activated, &app, [&] {
        char line[4096];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (const QString &command : QString::fromUtf8(line, n).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.value(0) == QLatin1String("window")) {
                reportWindow(windows, compositor);
            } else if (words.value(0) == QLatin1String("smart")) {
                reportSmart(windows, &logger);
            } else if (words.value(0) == QLatin1String("caret") && words.size() == 5) {
                caret = QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
                print(QStringLiteral("caret set"));
            } else if (words.value(0) == QLatin1String("access")) {
                checkAccess(services.access);
            } else if (words.value(0) == QLatin1String("capture")) {
                captureText(&capture);
            }
        }
    });
    return app.exec();
}
