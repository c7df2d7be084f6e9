// Screen text capture, side by side:
// - contrast enhancement of a 500 × 350 image against a plain copy of the same bytes;
// - stage-1 recognition of a 500 × 350 screenshot of text against the `tesseract` command-line
//   tool (started with OMP_THREAD_LIMIT=1) on the same image saved as PNG, run by run in turn, so
//   that load on the machine falls on both alike and their ratio holds;
// - region capture and full-screen capture plus scaling on the X server (when DISPLAY is set).
//
// The in-process recognition runs the way the application does, engines held warm as while
// monitoring is on. How OpenMP's threads are limited is compared in bench_omp_limit.
#include "capture/CaptureGeometry.h"
#include "capture/ImageEnhancement.h"
#include "capture/ScreenTextCapture.h"
#include "capture/TextRecognition.h"
#include "platform/x11/X11ScreenSource.h"

#include "PostScreenshot.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <optional>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A worst case for the enhancement's reuse of equal neighbours: every pixel differs.
QImage noiseImage()
{
    QImage image(500, 350, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return image;
}

QStringList words(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

struct Fixture
{
    QImage screenshot = postScreenshot();
    QTemporaryDir dir;
    QString png;
    QString recognised; // what stage-1 recognition reads, the reference for the tool
    QString toolRead;   // what the command-line tool read

    Fixture()
    {
        png = dir.filePath(QStringLiteral("post.png"));
        screenshot.save(png);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// ---- enhancement

void BM_PlainCopy(benchmark::State &state)
{
    const QImage source = state.range(0) ? noiseImage() : fixture().screenshot;
    for (auto _ : state) {
        QImage copy = source.copy(); // a new image of the same bytes
        benchmark::DoNotOptimize(copy.constBits());
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}
BENCHMARK(BM_PlainCopy)->ArgName("noise")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EnhanceImageForBetterOCR(benchmark::State &state)
{
    const QImage source = state.range(0) ? noiseImage() : fixture().screenshot;
    for (auto _ : state) {
        QImage enhanced = capture::enhanceImageForBetterOCR(source);
        benchmark::DoNotOptimize(enhanced.constBits());
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}
BENCHMARK(BM_EnhanceImageForBetterOCR)->ArgName("noise")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- recognition

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One run of the command-line tool on the PNG: start, load, recognise, print. Empty on failure.
std::optional<QString> runTool(const QString &png)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("tesseract"), {png, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng"),
                                             QStringLiteral("--oem"), QStringLiteral("1")});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Round by round, ours then the tool's or the other way about (alternating): the benchmark's time
// is ours; the counters are the medians of both and of their ratio round by round.
void BM_StageOneRecognitionBesideTool(benchmark::State &state)
{
    Fixture &f = fixture();
    QString text = QCoro::waitFor(capture::extractTextFromImageFast(f.screenshot)); // engine warm
    QString toolText;
    std::vector<double> ours, tools, ratios;
    bool toolFirst = false;
    for (auto _ : state) {
        double ourMs = 0, toolMs = 0;
        for (int turn = 0; turn < 2; ++turn) {
            QElapsedTimer timer;
            timer.start();
            if ((turn == 0) == toolFirst) {
                const std::optional<QString> read = runTool(f.png);
                if (!read) {
                    state.SkipWithError("tesseract failed (is tesseract-ocr installed?)");
                    return;
                }
                toolText = *read;
                toolMs = double(timer.nsecsElapsed()) / 1e6;
            } else {
                text = QCoro::waitFor(capture::extractTextFromImageFast(f.screenshot));
                ourMs = double(timer.nsecsElapsed()) / 1e6;
            }
        }
        toolFirst = !toolFirst;
        state.SetIterationTime(ourMs / 1000);
        ours.push_back(ourMs);
        tools.push_back(toolMs);
        ratios.push_back(ourMs / toolMs);
    }
    f.recognised = text;
    f.toolRead = words(toolText).join(u' ');
    state.counters["ours_ms"] = median(ours);
    state.counters["tool_ms"] = median(tools);
    state.counters["ratio"] = median(ratios);
    state.counters["words"] = double(words(text).size());
    state.counters["same_words"] = words(text) == words(toolText) ? 1 : 0;
}
BENCHMARK(BM_StageOneRecognitionBesideTool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// ---- capture on the X server

bool onX11(benchmark::State &state)
{
    if (QGuiApplication::platformName() == u"xcb")
        return true;
    state.SkipWithError("needs an X server (run under tests/x11/xserver)");
    return false;
}

void BM_RegionCapture(benchmark::State &state)
{
    if (!onX11(state))
        return;
    platform::x11::X11ScreenSource source;
    const platform::Display display = source.displays().first();
    const QRect region = capture::truncated(capture::cursorRegion(display.geometry.size(), QPointF(700, 600)));
    for (auto _ : state) {
        platform::ScreenImage grab = QCoro::waitFor(source.grabRegion(display, region));
        benchmark::DoNotOptimize(grab.image.constBits());
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(region.width()).arg(region.height()).toStdString());
}
BENCHMARK(BM_RegionCapture)->Unit(benchmark::kMillisecond);

void BM_FullScreenCaptureAndScale(benchmark::State &state)
{
    if (!onX11(state))
        return;
    platform::x11::X11ScreenSource source;
    const platform::Display display = source.displays().first();
    for (auto _ : state) {
        platform::ScreenImage grab = QCoro::waitFor(source.grabDisplay(display));
        QImage scaled = capture::scaledToFullScreenImage(grab.image);
        benchmark::DoNotOptimize(scaled.constBits());
    }
    state.SetLabel(QStringLiteral("%1x%2 -> 800x600").arg(display.geometry.width()).arg(display.geometry.height()).toStdString());
}
BENCHMARK(BM_FullScreenCaptureAndScale)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const capture::TextRecognitionHold engines; // as while monitoring is on

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!fixture().recognised.isEmpty())
        std::printf("stage 1 read:   %s\n", qPrintable(fixture().recognised));
    if (!fixture().toolRead.isEmpty())
        std::printf("tesseract read: %s\n", qPrintable(fixture().toolRead));
    return 0;
}
