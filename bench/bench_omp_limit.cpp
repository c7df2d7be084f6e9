// How OpenMP's threads are kept out of recognition, side by side: the OMP_THREAD_LIMIT=1
// environment variable (read by OpenMP while the process loads, so it needs a process started
// with it) against setting the limit in the running process on the recognition thread, with
// omp_set_max_active_levels(0) or omp_set_num_threads(1), and against no limit at all.
//
// Each way runs in a child process of its own, started with the environment it needs, holding
// one warm engine (English, LSTM, automatic page segmentation, as the application initialises
// it) on one recognition thread. The children recognise the same image round by round, in turn
// and in a rotating order, so that load on the machine falls on all of them alike; the figures of
// each are the medians of its rounds: the time a recognition takes, and the CPU time it costs
// (every thread of the child included: OpenMP's threads also spend it waiting for work).
#include "PostScreenshot.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <omp.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <time.h>
#include <vector>

namespace {

const char *childFlag = "--limit-child";

struct Way
{
    const char *name;      // the child's mode and the counter's name
    const char *threadLimit; // OMP_THREAD_LIMIT given to the child; null: unset
};

// "unrestricted" has the variable set high rather than unset, so that no code of ours restricts it.
constexpr Way ways[] = {
    {"environment", "1"},
    {"active_levels", nullptr},
    {"num_threads", nullptr},
    {"both", nullptr},
    {"unrestricted", "64"},
};

// CPU time of the whole process (every OpenMP thread included), in milliseconds.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Child: one recognition thread with one engine; a line on standard input asks for one
// recognition, answered with its milliseconds on standard output.
int runChild(const std::string &mode, const char *png)
{
    int status = 0;
    std::thread recognition([&] {
        if (mode == "active_levels" || mode == "both")
            omp_set_max_active_levels(0);
        if (mode == "num_threads" || mode == "both")
            omp_set_num_threads(1);
        tesseract::TessBaseAPI engine;
        engine.SetVariable("debug_file", "/dev/null");
        if (engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
            status = 2;
            return;
        }
        engine.SetPageSegMode(tesseract::PSM_AUTO);
        const QImage image = QImage(QString::fromLocal8Bit(png)).convertToFormat(QImage::Format_RGBA8888);
        auto recognise = [&] {
            engine.SetImage(image.constBits(), image.width(), image.height(), 4, int(image.bytesPerLine()));
            const std::unique_ptr<char[]> text(engine.GetUTF8Text());
            engine.Clear();
            return std::string(text ? text.get() : "");
        };
        recognise(); // warm
        std::string line;
        while (std::getline(std::cin, line)) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = processCpuMs();
            const std::string text = recognise();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            std::printf("%.3f %.3f %zu\n", took.count(), processCpuMs() - cpuStart, text.size());
            std::fflush(stdout);
        }
    });
    recognition.join();
    return status;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_RecognitionThreadLimit(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("post.png"));
    postScreenshot().save(png);

    std::vector<std::unique_ptr<QProcess>> children;
    for (const Way &way : ways) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("OMP_THREAD_LIMIT"));
        env.remove(QStringLiteral("OMP_NUM_THREADS"));
        env.remove(QStringLiteral("OMP_MAX_ACTIVE_LEVELS"));
        if (way.threadLimit)
            env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QString::fromLatin1(way.threadLimit));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {QString::fromLatin1(childFlag), QString::fromLatin1(way.name), png});
        if (!child->waitForStarted(30000)) {
            state.SkipWithError("a child did not start");
            return;
        }
        children.push_back(std::move(child));
    }

    // One round: each child recognises once, the order rotating from round to round.
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::vector<double>> cpuTimes;
    std::map<std::string, double> lengths;
    size_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < children.size(); ++k) {
            const size_t i = (round + k) % children.size();
            QProcess &child = *children[i];
            child.write("\n");
            while (!child.canReadLine()) {
                if (!child.waitForReadyRead(120000)) {
                    state.SkipWithError("a child stopped answering");
                    return;
                }
            }
            double ms = 0;
            double cpu = 0;
            unsigned long length = 0;
            if (std::sscanf(child.readLine().constData(), "%lf %lf %lu", &ms, &cpu, &length) != 3) {
                state.SkipWithError("a child answered nonsense");
                return;
            }
            times[ways[i].name].push_back(ms);
            cpuTimes[ways[i].name].push_back(cpu);
            lengths[ways[i].name] = double(length);
        }
        state.SetIterationTime(times["environment"].back() / 1000);
        ++round;
    }
    for (auto &child : children) {
        child->closeWriteChannel();
        child->waitForFinished(30000);
    }
    for (const Way &way : ways) {
        state.counters[std::string(way.name) + "_ms"] = median(times[way.name]);
        state.counters[std::string(way.name) + "_cpu_ms"] = median(cpuTimes[way.name]);
        state.counters[std::string(way.name) + "_chars"] = lengths[way.name];
    }
}
BENCHMARK(BM_RecognitionThreadLimit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], childFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runChild(argv[2], argv[3]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // for drawing the image
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
