// Per-keystroke cost of the engine and the cost of one log call.
#include "engine/KeyboardMonitor.h"
#include "unit/fakes/FakePlatform.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// One key with a full buffer: alternating keys keep it at 200 characters without a keyword
// ever matching, and every 100th key pays for a trim, as in real typing. With the focus
// tracked (as the application runs) or without (the key path before it knew of the focus).
void handleKeys(benchmark::State &state, bool focusTracked)
{
    FakePlatform fake;
    EventLogger logger;
    platform::Services services = fake.services();
    if (!focusTracked)
        services.focus = nullptr;
    KeyboardMonitor monitor(services, QStringLiteral("k"));
    monitor.setLogger(&logger);
    monitor.startMonitoring();
    fake.keys->type(QString(200, u'a'));
    const KeyEvent keys[] = {
        {KeyEvent::KeyDown, 0, 0, QStringLiteral("a")},
        {KeyEvent::KeyDown, ModifierFlag::Shift, 1, QStringLiteral("S")},
        {KeyEvent::KeyDown, 0, 49, QStringLiteral(" ")},
    };
    size_t i = 0;
    for (auto _ : state) {
        fake.keys->send(keys[i++ % 3]);
        if ((i & 1023) == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents(); // let the logger store what was logged
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(monitor.typedBuffer().size());
}

void BM_handleKeyEvent(benchmark::State &state)
{
    handleKeys(state, true);
}
BENCHMARK(BM_handleKeyEvent);

void BM_handleKeyEvent_focusUntracked(benchmark::State &state)
{
    handleKeys(state, false);
}
BENCHMARK(BM_handleKeyEvent_focusUntracked);

void BM_handleKeyEvent_nonAscii(benchmark::State &state)
{
    FakePlatform fake;
    KeyboardMonitor monitor(fake.services(), QStringLiteral("k"));
    monitor.startMonitoring();
    fake.keys->type(QString(200, u'é'));
    const KeyEvent key{KeyEvent::KeyDown, 0, 50, QStringLiteral("ö")};
    for (auto _ : state)
        fake.keys->send(key);
}
BENCHMARK(BM_handleKeyEvent_nonAscii);

// One log call with standard output going to /dev/null (redirected by the caller).
void BM_EventLogger_log(benchmark::State &state)
{
    EventLogger logger;
    const QString message = QStringLiteral("📋 Selected all text with Ctrl+A");
    size_t i = 0;
    for (auto _ : state) {
        logger.log(message, EventLogger::EventType::Info);
        if ((++i & 255) == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_EventLogger_log);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
