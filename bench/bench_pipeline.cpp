// Trigger to paste on a real X server: from the key press that completes the keyword to the
// moment another application's field holds the reply, with a stand-in chat service that answers
// at once. 34 ms of it are the fixed pauses before the paste is posted.
//
// Needs a display; on a private one:
//   tests/x11/xserver start /tmp/vireot-bench && tests/x11/xserver run /tmp/vireot-bench build/bench/bench_pipeline
//   tests/x11/xserver stop /tmp/vireot-bench
#include "ChatStandIn.h"
#include "X11TestSupport.h"
#include "ai/ChatClient.h"
#include "engine/KeyboardMonitor.h"
#include "platform/x11/X11Services.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "platform/x11/X11InputXlib.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_triggerToPaste(benchmark::State &state)
{
    ChatStandIn chat;
    if (!chat.start()) {
        state.SkipWithError("the stand-in chat service did not start");
        return;
    }
    KeyboardMonitor monitor(platform::x11::createServices(), QStringLiteral("bench-key"));
    monitor.setChatClient(std::make_shared<ai::ChatClient>(chat.endpoint(QStringLiteral("reply")),
                                                           QStringLiteral("bench-key"), QStringLiteral("bench")));
    monitor.startMonitoring();

    GtkEntry gtk{QString()};
    const std::optional<QString> window = gtk.waitForLine(QStringLiteral("window "));
    if (!window || !xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window})
        || !gtk.waitForLine(QStringLiteral("focus"))) {
        state.SkipWithError("the target application did not start");
        return;
    }
    const QString reply = QStringLiteral("Sounds good, see you at 5! 👍");
    Display *display = XOpenDisplay(nullptr);
    const unsigned lastKey = XKeysymToKeycode(display, XK_t);

    for (auto _ : state) {
        // Everything but the keyword's last letter, typed the ordinary way.
        if (!play({QStringLiteral("type:ok vireo")})
            || !QTest::qWaitFor([&] { return gtk.lastText().endsWith(u"ok vireo"); }, 5000)) {
            state.SkipWithError("typing did not arrive");
            break;
        }
        gtk.lines.clear();
        XTestFakeKeyEvent(display, lastKey, True, CurrentTime);
        XTestFakeKeyEvent(display, lastKey, False, CurrentTime);
        const Clock::time_point pressed = Clock::now();
        XFlush(display);
        if (!QTest::qWaitFor([&] { return gtk.lastText() == reply; }, 5000)) {
            state.SkipWithError("the reply did not arrive");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - pressed).count());
    }
    XCloseDisplay(display);
    monitor.stopMonitoring();
}
BENCHMARK(BM_triggerToPaste)
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_pipeline needs an X display (see the top of bench/bench_pipeline.cpp)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
