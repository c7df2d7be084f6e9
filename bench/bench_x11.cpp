// Costs on a real X server: the whole text replacement against its 44 ms of fixed pauses, and
// the delay from a key press to the keyboard monitor's handler.
//
// Needs a display; on a private one:
//   tests/x11/xserver start /tmp/vireot-bench && tests/x11/xserver run /tmp/vireot-bench build/bench/bench_x11
//   tests/x11/xserver stop /tmp/vireot-bench
#include "engine/KeyboardMonitor.h"
#include "platform/x11/X11KeySource.h"
#include "platform/x11/X11Services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/x11/X11InputXlib.h"

namespace {

using Clock = std::chrono::steady_clock;

// Passes every key on to the monitor and notes when it arrived and how long the monitor's
// handler (handleKeyEvent) took with it.
class TimedKeySource : public platform::KeySource
{
public:
    std::unique_ptr<platform::KeyMonitorHandle> install(Handler handler) override
    {
        return m_real.install([this, handler = std::move(handler)](const KeyEvent &event) {
            const Clock::time_point arrived = Clock::now();
            handler(event);
            if (event.type == KeyEvent::KeyDown) {
                lastArrival = arrived;
                handlerTime = Clock::now() - arrived;
                ++keyDowns;
            }
        });
    }

    Clock::time_point lastArrival;
    Clock::duration handlerTime{};
    int keyDowns = 0;

private:
    platform::x11::X11KeySource m_real;
};

// A focused multi-line field to paste into and a monitor that is switched on, as in real use.
struct Stage
{
    Stage()
    {
        services = platform::x11::createServices();
        services.keySource = keys;
        // This process's window stands in for another application's.
        services.focus = nullptr;
        monitor = std::make_unique<KeyboardMonitor>(services, QStringLiteral("bench"));
        monitor->startMonitoring(); // starts once the access checks have answered
        if (!QTest::qWaitFor([&] { return monitor->isMonitoring(); }, 30000))
            std::fprintf(stderr, "monitoring did not start\n");
        edit.resize(500, 300);
        edit.show();
        edit.activateWindow();
        if (!QTest::qWaitForWindowActive(&edit))
            std::fprintf(stderr, "the field did not get the focus\n");
    }

    // Waits until the monitor has handled as many key-downs as given. Blocks in the event loop
    // rather than polling (QTest::qWaitFor sleeps 10 ms between looks, which would be measured).
    bool waitForKeyDowns(int count, int timeoutMs = 5000)
    {
        QTimer timeout;
        timeout.setSingleShot(true);
        timeout.start(timeoutMs);
        while (keys->keyDowns < count && timeout.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return keys->keyDowns >= count;
    }

    std::shared_ptr<TimedKeySource> keys = std::make_shared<TimedKeySource>();
    platform::Services services;
    std::unique_ptr<KeyboardMonitor> monitor;
    QPlainTextEdit edit;
};

// Made on first use, and destroyed in main() while the application still exists (a static
// would outlive it, and its widget and X connections with it: a crash at exit).
std::unique_ptr<Stage> theStage;

Stage &stage()
{
    if (!theStage)
        theStage = std::make_unique<Stage>();
    return *theStage;
}

constexpr double fixedPausesMs = 20 + 2 + 10 + 2 + 10;

void BM_replaceTextWithResponse(benchmark::State &state)
{
    Stage &s = stage();
    const QString reply = QStringLiteral("Thanks for the update! See you on Friday.");
    for (auto _ : state) {
        s.edit.setPlainText(QStringLiteral("First paragraph.\n\nhello there vireot"));
        const Clock::time_point start = Clock::now();
        QCoro::waitFor(s.monitor->replaceTextWithResponse(reply));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(ms / 1000);
        state.counters["over_pauses_ms"] = ms - fixedPausesMs;
        // Let the field take the paste before the next round; not timed.
        if (!QTest::qWaitFor([&] { return s.edit.toPlainText() == reply; }, 2000))
            state.SkipWithError("the reply did not arrive in the field");
    }
}
BENCHMARK(BM_replaceTextWithResponse)->Iterations(1)->Repetitions(40)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);

// In real use the keys go to another application, and only because that application receives
// them does the server send the recorded copy on at once (it sends recorded data along with
// other output). A GTK entry in a process of its own plays that application.
class TargetApplication
{
public:
    TargetApplication()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VIREOT_GTK_ENTRY)});
        QString window;
        (void)QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                    if (line.startsWith(u"window "))
                        window = line.mid(7);
                }
                return !window.isEmpty();
            },
            10000);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        ready = !window.isEmpty();
    }
    ~TargetApplication()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    bool ready = false;

private:
    QProcess m_process;
};

// A key press posted the way xdotool posts it (XTest on a connection of its own), timed from
// the moment it leaves this process to the moment the monitor's handler receives it.
void BM_keyPressToHandler_XTest(benchmark::State &state)
{
    Stage &s = stage();
    TargetApplication target;
    if (!target.ready)
        state.SkipWithError("the target application did not start");
    Display *display = XOpenDisplay(nullptr);
    const unsigned keycode = XKeysymToKeycode(display, XK_a);
    for (auto _ : state) {
        const int expected = s.keys->keyDowns + 1;
        XTestFakeKeyEvent(display, keycode, True, CurrentTime);
        XTestFakeKeyEvent(display, keycode, False, CurrentTime);
        const Clock::time_point sent = Clock::now();
        XFlush(display);
        if (!s.waitForKeyDowns(expected)) {
            state.SkipWithError("the key did not arrive");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(s.keys->lastArrival - sent).count());
        state.counters["handler_us"] = std::chrono::duration<double, std::micro>(s.keys->handlerTime).count();
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_keyPressToHandler_XTest)->Iterations(1)->Repetitions(200)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same with the xdotool program itself, timed from starting it: includes its start-up.
void BM_keyPressToHandler_xdotool(benchmark::State &state)
{
    Stage &s = stage();
    TargetApplication target;
    if (!target.ready)
        state.SkipWithError("the target application did not start");
    for (auto _ : state) {
        const int expected = s.keys->keyDowns + 1;
        QProcess xdotool;
        const Clock::time_point started = Clock::now();
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("a")});
        if (!s.waitForKeyDowns(expected)) {
            state.SkipWithError("the key did not arrive");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(s.keys->lastArrival - started).count());
        state.counters["handler_us"] = std::chrono::duration<double, std::micro>(s.keys->handlerTime).count();
        xdotool.waitForFinished();
    }
}
BENCHMARK(BM_keyPressToHandler_xdotool)->Iterations(1)->Repetitions(30)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_x11 needs an X display (see the top of bench/bench_x11.cpp)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theStage.reset();
    return 0;
}
