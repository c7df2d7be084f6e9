// Process entry: one running Vireot per user; a second start hands its addresses over and ends.
#include "app/Application.h"
#include "app/QuitInOrder.h"
#include "app/QuitOnSignals.h"
#include "app/SingleInstance.h"
#include "platform/backends/PlatformBackend.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <xcb/xcb.h>

#include <config/BuildConfig.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#ifndef VIREOT_VERSION
#define VIREOT_VERSION "unknown"
#endif

namespace {

// How long the running Vireot may take to quit when the desktop's input method takes over: its
// quit is bounded by quitInOrder::budget, with room for a loaded machine.
constexpr int takeOverWaitMs = 10000;

void printLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void answerIBusEngines()
{
    const QByteArray answer = platform::ibusEnginesAnswer();
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
}

void answerIBusComponent(const QString &executable)
{
    const QByteArray answer = platform::ibusComponentAnswer(executable);
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
}

// The IBus daemon's questions, answered without starting the application: the component
// description to install, and the engines for the user's layouts.
std::optional<int> answerIBus(int argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--ibus-engines") == 0)
        answerIBusEngines();
    else if (std::strcmp(argv[1], "--ibus-component") == 0)
        answerIBusComponent(QString::fromLocal8Bit(argc > 2 ? argv[2] : argv[0]));
    else
        return std::nullopt;
    return 0;
}

// Qt's own options for graphical applications (QGuiApplication takes them out of the arguments
// itself), left out of what the parser below is given: those that take a value, and those that
// do not.
QStringList withoutQtOptions(const QStringList &arguments)
{
    static const QStringList withValue{
        u"platform"_qs, u"platformpluginpath"_qs, u"platformtheme"_qs, u"plugin"_qs, u"qwindowgeometry"_qs,
        u"qwindowicon"_qs, u"qwindowtitle"_qs, u"display"_qs, u"geometry"_qs, u"title"_qs, u"name"_qs,
        u"style"_qs, u"stylesheet"_qs, u"session"_qs,
    };
    static const QStringList alone{u"reverse"_qs, u"nograb"_qs, u"dograb"_qs, u"sync"_qs, u"widgetcount"_qs};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (i == 0 || !argument.startsWith(u'-') || argument == u"--") {
            kept << argument;
            continue;
        }
        const QString name = argument.mid(argument.startsWith(u"--") ? 2 : 1);
        if (withValue.contains(name)) {
            ++i; // its value
            continue;
        }
        if (alone.contains(name) || name.startsWith(u"qmljsdebugger="))
            continue;
        kept << argument;
    }
    return kept;
}

// The command line: --help and --version answered here, an option Vireot does not know refused
// (exit status 2), addresses and --ibus (how the IBus daemon starts Vireot) taken as they are.
// Empty when Vireot is to start.
std::optional<int> answerCommandLine(int argc, char *argv[])
{
    // No application object is made for this: a second one made after a first has gone finds
    // parts of Qt (its D-Bus connections, which accessibility speaks through) shut down for good.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCoreApplication::setApplicationName(u"vireot"_qs);
    QCoreApplication::setApplicationVersion(QStringLiteral(VIREOT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Vireot, an AI keyboard assistant: a trigger word typed at the end of your text asks a chat "
        u"service, and the reply takes the text's place. Runs in the tray; one instance per user."_qs);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption ibus(u"ibus"_qs, u"Start as the IBus daemon starts Vireot for its input source."_qs);
    const QCommandLineOption inputMethod(
        u"input-method"_qs,
        u"Start as the desktop's input method (KDE Plasma starts Vireot so when it is picked in System Settings › "
        u"Virtual Keyboard); a Vireot already running hands over to this one."_qs);
    const QCommandLineOption ibusEngines(u"ibus-engines"_qs, u"Print the IBus engines for your keyboard layouts, and exit."_qs);
    const QCommandLineOption ibusComponent(
        u"ibus-component"_qs,
        u"Print the IBus component description for the executable given after it (this one when none), and exit."_qs);
    parser.addOptions({ibus, inputMethod, ibusEngines, ibusComponent});
    parser.addPositionalArgument(u"addresses"_qs, u"vireotmac:// addresses to open (vireotmac://main opens the main window)."_qs,
                                 u"[addresses...]"_qs);

    if (!parser.parse(withoutQtOptions(arguments))) {
        printLine(stderr, u"vireot: "_qs + parser.errorText() + u" (vireot --help lists the options)"_qs);
        return 2;
    }
    if (parser.isSet(help) || parser.optionNames().contains(u"help-all"_qs)) {
        printLine(stdout, parser.helpText().trimmed());
        return 0;
    }
    if (parser.isSet(version)) {
        printLine(stdout, u"Vireot "_qs + QCoreApplication::applicationVersion());
        return 0;
    }
    if (parser.isSet(ibusEngines)) {
        answerIBusEngines();
        return 0;
    }
    if (parser.isSet(ibusComponent)) {
        const QStringList positional = parser.positionalArguments();
        answerIBusComponent(positional.isEmpty() ? QString::fromLocal8Bit(argv[0]) : positional.first());
        return 0;
    }
    return std::nullopt;
}

// Why Qt could not show Vireot's windows (it would abort), in a line; empty when it can. Only the
// desktop platforms need a display server: another platform named in QT_QPA_PLATFORM (offscreen,
// minimal) is Qt's to judge.
QString missingDisplay(int argc, char *argv[])
{
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(u';', 0, 0).section(u':', 0, 0);
    QByteArray display = qgetenv("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = QString::fromLocal8Bit(argv[i + 1]).section(u':', 0, 0);
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            display = argv[i + 1];
    }
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.isEmpty())
        platform = wayland && qgetenv("XDG_SESSION_TYPE") == "wayland" ? u"wayland"_qs : u"xcb"_qs;
    if (platform == u"wayland" || platform.startsWith(u"wayland-")) {
        if (!wayland)
            return u"Vireot: no display to show on (WAYLAND_DISPLAY is not set); start it in a desktop session"_qs;
        return {};
    }
    if (platform != u"xcb")
        return {};
    if (display.isEmpty())
        return u"Vireot: no display to show on (DISPLAY is not set); start it in a desktop session"_qs;
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool reached = connection && xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!reached)
        return u"Vireot: cannot connect to the display "_qs + QString::fromLocal8Bit(display);
    return {};
}

// Whether the command line says this process is the desktop's input method.
bool askedAsInputMethod(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--input-method") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything may connect to Wayland: the compositor's connection is the input method's.
    platform::takeInputMethodConnection(askedAsInputMethod(argc, argv));
    if (const std::optional<int> answered = answerIBus(argc, argv))
        return *answered;
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;
    if (const QString missing = missingDisplay(argc, argv); !missing.isEmpty()) {
        printLine(stderr, missing);
        return 1;
    }
    chooseSceneGraphBackend();
    // Read before Qt starts: its X11 client takes DESKTOP_STARTUP_ID out of the environment.
    const WindowActivation launchActivation = WindowActivation::fromEnvironment();
    std::optional<platform::OwnInputMethodGuard> ownInputMethod(std::in_place);
    QApplication app(argc, argv);
    ownInputMethod.reset(); // read by now; programs Vireot starts get the user's own setting
    QApplication::setApplicationName(QStringLiteral("Vireot"));
    QApplication::setApplicationVersion(QStringLiteral(VIREOT_VERSION));
    QApplication::setDesktopFileName(QString::fromUtf8(config::appId));
    SingleInstance instance(QString::fromUtf8(config::appId));
    if (!instance.unguardedReason().isEmpty()) {
        std::fputs(qPrintable(QStringLiteral("Vireot: running without the single-instance guard: ")
                              + instance.unguardedReason() + u'\n'),
                   stdout);
        std::fflush(stdout);
    }
    if (platform::startedAsInputMethod()) {
        // The desktop's input method connection is this process's alone: a Vireot already
        // running (started by the user, or by IBus) quits in order and this one takes its place.
        if (!instance.takeOverFromPrimary(takeOverWaitMs)) {
            printLine(stderr, u"Vireot: the running Vireot did not hand over to the one the desktop started as its "
                              u"input method"_qs);
            return 1;
        }
    } else if (!instance.becomePrimary()) {
        return instance.forwardToPrimary(SingleInstance::addressArguments(app.arguments()),
                                         launchActivation)
            ? 0
            : 1;
    }
    quitInOrder::endProcessWithinBudget();
    const QuitOnSignals quitOnSignals([](const QString &line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    });
    platform::setDefaultServicesFactory([] {
        return platform::choosePlatformBackend(QGuiApplication::platformName(),
                                               QCoreApplication::applicationFilePath())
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
