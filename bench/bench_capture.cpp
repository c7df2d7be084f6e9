// Screen text capture, side by side:
// - contrast enhancement of a 500 × 350 image against a plain copy of the same bytes;
// - stage-1 recognition of a 500 × 350 screenshot of text against the `tesseract` command-line
//   tool on the same image saved as PNG, each with and without OMP_THREAD_LIMIT=1;
// - region capture and full-screen capture plus scaling on the X server (when DISPLAY is set).
//
// The in-process recognition runs the way the application does: this program calls
// ensureOcrThreadLimit() first. The run without the limit happens in a child process started
// without the variable (OpenMP reads it only at load time).
#include "capture/CaptureGeometry.h"
#include "capture/ImageEnhancement.h"
#include "capture/OcrThreadLimit.h"
#include "capture/ScreenTextCapture.h"
#include "capture/TextRecognition.h"
#include "platform/x11/X11ScreenSource.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

const char *childFlag = "--recognition-child";

// A screenshot-like picture of a short post: dark text in two sizes on a light background.
QImage postScreenshot()
{
    QImage image(500, 350, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(24, 40, QStringLiteral("Jordan Lee @jordanlee"));
    font.setBold(false);
    font.setPixelSize(17);
    painter.setFont(font);
    const QStringList lines{
        QStringLiteral("Shipping the new release of our editor today."),
        QStringLiteral("Faster start-up, a cleaner settings page and"),
        QStringLiteral("better search across large projects. Thanks to"),
        QStringLiteral("everyone who sent feedback during the beta."),
    };
    int y = 90;
    for (const QString &line : lines) {
        painter.drawText(24, y, line);
        y += 30;
    }
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(60, 60, 60));
    painter.drawText(24, 250, QStringLiteral("10:24 AM - Mar 3, 2025"));
    return image;
}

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

QProcessEnvironment environment(bool threadLimit)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("OMP_THREAD_LIMIT"));
    if (threadLimit)
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    return env;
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

void reportWords(benchmark::State &state, const QString &text)
{
    Fixture &f = fixture();
    state.counters["words"] = double(words(text).size());
    state.counters["same_words"] = words(text) == words(f.recognised) ? 1 : 0;
}

// In this process, which runs with OMP_THREAD_LIMIT=1 like the application; engine warm.
void BM_StageOneRecognition(benchmark::State &state)
{
    Fixture &f = fixture();
    QString text = QCoro::waitFor(capture::extractTextFromImageFast(f.screenshot)); // warms the engine
    for (auto _ : state)
        text = QCoro::waitFor(capture::extractTextFromImageFast(f.screenshot));
    f.recognised = text;
    state.counters["words"] = double(words(text).size());
    state.SetLabel(qgetenv("OMP_THREAD_LIMIT") == "1" ? "OMP_THREAD_LIMIT=1" : "OMP_THREAD_LIMIT unset");
}
BENCHMARK(BM_StageOneRecognition)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The same, in a child process started without the variable: it reports each recognition's
// time after warming its engine, and the benchmark replays those times.
void BM_StageOneRecognitionNoThreadLimit(benchmark::State &state)
{
    Fixture &f = fixture();
    const int count = int(state.max_iterations);
    QProcess child;
    child.setProcessEnvironment(environment(false));
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(childFlag), f.png, QString::number(count)});
    if (!child.waitForFinished(300000) || child.exitCode() != 0) {
        state.SkipWithError("the child recognition process failed");
        return;
    }
    QList<double> seconds;
    QString text;
    for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(u"seconds="))
            seconds << line.mid(8).toDouble();
        else if (line.startsWith(u"text="))
            text = line.mid(5);
    }
    if (seconds.size() != count) {
        state.SkipWithError("the child reported no times");
        return;
    }
    int i = 0;
    for (auto _ : state)
        state.SetIterationTime(seconds[i++]);
    reportWords(state, text);
    state.SetLabel("OMP_THREAD_LIMIT unset (child process)");
}
BENCHMARK(BM_StageOneRecognitionNoThreadLimit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// The command-line tool on the same image saved as PNG: start, load, recognise, print.
void BM_TesseractCli(benchmark::State &state)
{
    Fixture &f = fixture();
    const bool threadLimit = state.range(0);
    QString text;
    for (auto _ : state) {
        QProcess tool;
        tool.setProcessEnvironment(environment(threadLimit));
        tool.start(QStringLiteral("tesseract"),
                   {f.png, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng"), QStringLiteral("--oem"),
                    QStringLiteral("1")});
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
            state.SkipWithError("tesseract failed (is tesseract-ocr installed?)");
            return;
        }
        text = QString::fromUtf8(tool.readAllStandardOutput());
    }
    reportWords(state, text);
    state.SetLabel(threadLimit ? "OMP_THREAD_LIMIT=1" : "OMP_THREAD_LIMIT unset");
    fixture().toolRead = words(text).join(u' ');
}
BENCHMARK(BM_TesseractCli)->ArgName("omp_limit_1")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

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

// Child mode: warm the engine, then recognise the PNG count times, printing each time.
int runRecognitionChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QImage image(QString::fromLocal8Bit(argv[2]));
    const int count = QByteArray(argv[3]).toInt();
    if (image.isNull() || count < 1)
        return 2;
    QString text = QCoro::waitFor(capture::extractTextFromImageFast(image));
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        text = QCoro::waitFor(capture::extractTextFromImageFast(image));
        std::printf("seconds=%.9f\n", double(timer.nsecsElapsed()) / 1e9);
    }
    std::printf("text=%s\n", text.toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], childFlag) == 0)
        return runRecognitionChild(argc, argv);

    capture::ensureOcrThreadLimit(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    capture::warmUpTextRecognition();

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
