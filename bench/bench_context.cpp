// What one getSmartContext() costs the main thread on a real X server: for a non-browser
// window, for a browser decided by its window title, and for a Chromium browser whose address
// is read over AT-SPI. Needs an X server with a window manager; run it under the test server:
//   tests/x11/xserver start /tmp/vx && tests/x11/xserver run /tmp/vx build/bench/bench_context
//   tests/x11/xserver stop /tmp/vx
// Reports the median and the worst call of each run (counters median_ms and worst_ms).
#include "AtspiFixture.h"
#include "TestWindow.h"

#include "context/ContextDetector.h"
#include "platform/x11/X11WindowInfo.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using platform::x11::X11WindowInfo;

namespace {

std::shared_ptr<X11WindowInfo> windows;
std::unique_ptr<AtspiBus> atspi;

bool makeActive(xcb_window_t window)
{
    TestWindow::activate(window);
    for (int i = 0; i < 500; ++i) {
        if (windows->activeWindow() == window)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void measure(benchmark::State &state, context::ContextDetector &detector, const context::AppContext &expected)
{
    std::vector<double> ms;
    ms.reserve(4096);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const context::AppContext result = detector.getSmartContext();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!(result == expected)) {
            state.SkipWithError(qPrintable(u"unexpected context "_qs + context::describe(result)));
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}

void BM_getSmartContext_nonBrowser(benchmark::State &state)
{
    TestWindow window({"gedit", "Gedit", u"notes.txt"_qs, std::nullopt, "STRING", std::nullopt,
                       QCoreApplication::applicationPid()});
    if (!makeActive(window.id()))
        return state.SkipWithError("the window manager did not activate the window");
    context::ContextDetector detector(windows);
    measure(state, detector, context::AppContext::general(u"Gedit"_qs, u"Gedit"_qs));
}
BENCHMARK(BM_getSmartContext_nonBrowser)->Unit(benchmark::kMillisecond);

void BM_getSmartContext_browserByTitle(benchmark::State &state)
{
    TestWindow window({"Navigator", "firefox-esr", u"Home / X — Mozilla Firefox"_qs, std::nullopt, "STRING",
                       std::nullopt, QCoreApplication::applicationPid()});
    if (!makeActive(window.id()))
        return state.SkipWithError("the window manager did not activate the window");
    context::ContextDetector detector(windows);
    measure(state, detector, context::AppContext::browser(u"twitter"_qs));
}
BENCHMARK(BM_getSmartContext_browserByTitle)->Unit(benchmark::kMillisecond);

void BM_getSmartContext_browserByAddress(benchmark::State &state)
{
    if (!atspi->isReady())
        return state.SkipWithError("no AT-SPI bus");
    FakeBrowser browser(*atspi, u"google-chrome"_qs, u"Google-chrome"_qs, u"Feed - Google Chrome"_qs,
                        u"https://www.linkedin.com/feed/"_qs);
    if (!browser.window() || !makeActive(browser.window()))
        return state.SkipWithError("the stand-in browser did not come up");
    context::ContextDetector detector(windows);
    measure(state, detector, context::AppContext::browser(u"linkedin"_qs));
}
BENCHMARK(BM_getSmartContext_browserByAddress)->Unit(benchmark::kMillisecond);

// The first call after start-up also reads the installed applications' desktop entries.
void BM_getSmartContext_firstCall(benchmark::State &state)
{
    TestWindow window({"gedit", "Gedit", u"notes.txt"_qs, std::nullopt, "STRING", std::nullopt,
                       QCoreApplication::applicationPid()});
    if (!makeActive(window.id()))
        return state.SkipWithError("the window manager did not activate the window");
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_shared<X11WindowInfo>();
        context::ContextDetector detector(fresh);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(detector.getSmartContext());
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}
BENCHMARK(BM_getSmartContext_firstCall)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("bench_context: no X server (DISPLAY is unset); run it under tests/x11/xserver");
        return 0;
    }
    windows = std::make_shared<X11WindowInfo>();
    atspi = std::make_unique<AtspiBus>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    atspi.reset();
    windows.reset();
    return 0;
}
