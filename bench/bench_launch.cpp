// Start-up to the tray icon: the time from starting Vireot until its icon is shown in the tray,
// beside a minimal Qt tray program (minimal_tray) measured in the same run. Each round starts
// both in turn (alternating which goes first), so load on the machine falls on both alike; the
// figures are the medians of the rounds and of their ratio round by round.
//
// Needs an X display without a tray: the benchmark starts its own (trayer, XEmbed). Run it under
// tests/x11/xserver, as scripts/bench does. VIREOT_LAUNCH_BINARY names another vireot to measure.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include <sys/prctl.h>
#include <strings.h>

namespace {

// A small viewable window whose WM_CLASS names `name`: the program's icon, embedded in the tray.
bool iconShown(::Display *display, Window window, const char *name)
{
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
        const bool ours = (hint.res_name && strcasecmp(hint.res_name, name) == 0)
            || (hint.res_class && strcasecmp(hint.res_class, name) == 0);
        XFree(hint.res_name);
        XFree(hint.res_class);
        XWindowAttributes attributes{};
        if (ours && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable
            && attributes.width >= 8 && attributes.width <= 64 && attributes.height >= 8 && attributes.height <= 64)
            return true;
    }
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = iconShown(display, children[i], name);
    if (children)
        XFree(children);
    return found;
}

int ignoreErrors(::Display *, XErrorEvent *) { return 0; } // windows vanish while we look

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Launch
{
    QString program;
    const char *name; // in WM_CLASS
};

// Milliseconds from start to the icon in the tray, or a negative number on failure. The program
// is ended again (SIGTERM) before this returns.
double timeToIcon(::Display *display, const Launch &launch, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(launch.program, {});
    double ms = -1;
    while (timer.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
        if (iconShown(display, DefaultRootWindow(display), launch.name)) {
            ms = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
        usleep(1000);
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    // The tray takes the icon away before the next start.
    QElapsedTimer gone;
    gone.start();
    while (iconShown(display, DefaultRootWindow(display), launch.name) && gone.elapsed() < 5000)
        usleep(2000);
    return ms;
}

void BM_LaunchToTrayIcon(benchmark::State &state)
{
    ::Display *display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("needs an X display (run under tests/x11/xserver)");
        return;
    }
    XSetErrorHandler(ignoreErrors);

    QProcess tray;
    tray.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                          QStringLiteral("right"), QStringLiteral("--widthtype"),
                                          QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                                          QStringLiteral("--SetDockType"), QStringLiteral("true")});
    if (!tray.waitForStarted(10000)) {
        state.SkipWithError("trayer did not start");
        XCloseDisplay(display);
        return;
    }

    // A desktop of its own for Vireot: private runtime folder (single-instance socket), no
    // session bus (the XEmbed tray, no keyring).
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/vireot-bench-bus"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    // Another build of Vireot may be measured instead (an older one, for a before-and-after).
    const QString other = qEnvironmentVariable("VIREOT_LAUNCH_BINARY");
    const Launch vireot{other.isEmpty() ? QStringLiteral(VIREOT_BINARY) : other, "vireot"};
    const Launch minimal{QStringLiteral(MINIMAL_TRAY_BINARY), "minimal_tray"};
    // The tray's first embedding is slower than the rest: one unmeasured round first.
    timeToIcon(display, minimal, env);
    std::vector<double> ours, yardstick, ratios;
    bool minimalFirst = false;
    for (auto _ : state) {
        double o = 0, m = 0;
        if (minimalFirst) {
            m = timeToIcon(display, minimal, env);
            o = timeToIcon(display, vireot, env);
        } else {
            o = timeToIcon(display, vireot, env);
            m = timeToIcon(display, minimal, env);
        }
        minimalFirst = !minimalFirst;
        if (o < 0 || m < 0) {
            state.SkipWithError("an icon never appeared in the tray");
            break;
        }
        state.SetIterationTime(o / 1000);
        ours.push_back(o);
        yardstick.push_back(m);
        ratios.push_back(o / m);
    }
    if (!ours.empty()) {
        state.counters["vireot_ms"] = median(ours);
        state.counters["minimal_ms"] = median(yardstick);
        state.counters["ratio"] = median(ratios);
    }
    tray.terminate();
    tray.waitForFinished(5000);
    XCloseDisplay(display);
}
BENCHMARK(BM_LaunchToTrayIcon)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
