// What the IBus engine adds to each key the desktop hands it, beside the engine's own
// handleKeyEvent (bench_engine): translating the key, and handing a copy to the main thread.
// Runs without a daemon: the work measured is what the engine thread does per key.
#include "platform/wayland/KeyTranslation.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <benchmark/benchmark.h>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

using platform::wayland::translateKey;

void BM_IBusTranslateKey(benchmark::State &state)
{
    const quint32 keys[][3] = {{XKB_KEY_a, 30, 0}, {XKB_KEY_S, 31, 1}, {XKB_KEY_space, 57, 0}};
    size_t i = 0;
    for (auto _ : state) {
        const auto &key = keys[i++ % 3];
        benchmark::DoNotOptimize(translateKey(key[0], key[1], key[2]));
    }
}
BENCHMARK(BM_IBusTranslateKey);

// The engine thread's whole share of one key press: translation and the queued call that
// carries the event to the main thread (delivering it is the main thread's share, drained
// outside the timing).
void BM_IBusKeyHandOff(benchmark::State &state)
{
    QObject mainThread;
    size_t delivered = 0;
    size_t i = 0;
    for (auto _ : state) {
        const std::optional<KeyEvent> event = translateKey(XKB_KEY_a + quint32(i % 26), 30, 0);
        QMetaObject::invokeMethod(&mainThread, [&delivered, event] { delivered += event->characters->size(); },
                                  Qt::QueuedConnection);
        if ((++i & 1023) == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_IBusKeyHandOff);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
