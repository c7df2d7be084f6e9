// The longest the UI thread goes without handling its events while the X server does not
// answer: during a "Grant" press (requestPermissions) and during a smart-mode trigger. A 1 ms
// timer on the main thread notes the largest gap between two of its ticks over the whole
// episode. The server is stalled by a client of ours that grabs it (XGrabServer) and is then
// stopped with SIGSTOP: until that client is killed (after `stallMs`), the server serves no
// other client, and does not even accept new connections. A probe, not a timed test: it
// reports figures (counter stall_ms) for scripts/bench, and fails nothing.
// Needs an X server with a window manager; run it under the test server:
//   tests/x11/xserver start /tmp/vx && tests/x11/xserver run /tmp/vx build/bench/probe_uistall
//   tests/x11/xserver stop /tmp/vx
#include "TestWindow.h"
#include "unit/fakes/FakePlatform.h"
#include "support/NoChatService.h"

#include "engine/KeyboardMonitor.h"
#include "log/EventLogger.h"
#include "platform/x11/X11AccessChecks.h"
#include "platform/x11/X11WindowInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/x11/X11InputXlib.h" // last: Xlib's macros clash with Qt's names

namespace {

constexpr int stallMs = 2000;   // how long the server stays grabbed
constexpr int settleMs = 3000;  // watched after the release, for work that waited on the server

// Runs the event loop for `ms`, and returns the largest gap between two ticks of a 1 ms timer.
double watchMainThread(int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start();
    loop.exec();
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return double(worst) / 1e6;
}

// The stalling client: this program again, started with --grab-server.
int grabServerAndStop()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    XGrabServer(display);
    XSync(display, False);
    raise(SIGSTOP);
    return 0;
}

// Starts the stalling client; it is killed from another thread after `stallMs` (the main
// thread may be the one stuck on the server). Returns the thread that releases it.
std::thread stallServer()
{
    const pid_t child = fork();
    if (child == 0) {
        // Only exec after fork: this process has threads.
        char self[] = "/proc/self/exe";
        char flag[] = "--grab-server";
        char *const args[] = {self, flag, nullptr};
        execv(self, args);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, WUNTRACED); // returns once the grabber has stopped
    return std::thread([child] {
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        kill(child, SIGKILL); // the server lets go of a grab when its client leaves
        waitpid(child, nullptr, 0);
    });
}

// Measures one episode: `action` started on the main thread while the server is stalled.
void measure(benchmark::State &state, const std::function<void()> &action)
{
    double worst = 0;
    for (auto _ : state) {
        std::thread release = stallServer();
        double stall = 0;
        QTimer::singleShot(0, [&] {
            QElapsedTimer call;
            call.start();
            action();
            stall = double(call.nsecsElapsed()) / 1e6; // the call itself, should the loop miss it
        });
        stall = std::max(stall, watchMainThread(stallMs + settleMs));
        release.join();
        worst = std::max(worst, stall);
    }
    state.counters["stall_ms"] = worst;
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A monitor with the real X11 access checks and window queries; keys come from the probe.
struct Monitor
{
    FakePlatform fake;
    EventLogger logger;
    std::unique_ptr<KeyboardMonitor> monitor;

    Monitor()
    {
        platform::Services services = fake.services();
        services.access = std::make_shared<platform::x11::X11AccessChecks>();
        services.windows = std::make_shared<platform::x11::X11WindowInfo>();
        monitor = std::make_unique<KeyboardMonitor>(services, QStringLiteral("probe"));
        monitor->setLogger(&logger);
        monitor->setChatClient(unreachableChatService());
    }
};

void BM_uiStall_grantPress(benchmark::State &state)
{
    Monitor m;
    if (!waitFor([&] { return m.monitor->hasAccessibilityPermission(); }, 30000)) {
        state.SkipWithError("no input access on this server");
        return;
    }
    measure(state, [&] { m.monitor->requestPermissions(); });
}
BENCHMARK(BM_uiStall_grantPress)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_uiStall_smartTrigger(benchmark::State &state)
{
    // A browser in front, known by its title only: the longest road through the detector.
    TestWindow browser({"Navigator", "firefox", QStringLiteral("Inbox - Gmail — Mozilla Firefox"), std::nullopt,
                        "STRING", std::nullopt, qint64(getpid())});
    TestWindow::activate(browser.id());
    Monitor m;
    m.monitor->startMonitoring();
    if (!waitFor([&] { return m.monitor->isMonitoring(); }, 30000)) {
        state.SkipWithError("monitoring did not start");
        return;
    }
    // Once with the server answering, so every connection is made before it stalls.
    m.fake.keys->type(QStringLiteral("warm up vireoot"));
    waitFor([] { return false; }, 1500);
    measure(state, [&] { m.fake.keys->type(QStringLiteral("see you then vireoot")); });
}
BENCHMARK(BM_uiStall_smartTrigger)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--grab-server") == 0)
        return grabServerAndStop();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "probe_uistall needs an X display (see the top of bench/probe_uistall.cpp)\n");
        return 1;
    }
    QCoreApplication app(argc, argv); // no connection of Qt's own to the stalled server
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
