// Trigger to paste on a real X server: from the key press that completes the keyword to the
// moment another application's field holds the reply, with a stand-in chat service that answers
// at once. 34 ms of it are the fixed pauses before the paste is posted.
//
// BM_firstTrigger starts a monitor and a chat client for every run, so each run also opens the
// connections the first trigger after start opens (the chat service, key injection);
// BM_nextTrigger keeps one monitor and chat client, as later triggers in a session find them.
//
// BM_terminalTrigger types a 30-character input and the keyword at a bash prompt in xterm and
// times the final "t" to the moment xterm takes the reply for its Shift+Insert, after the typed
// text was erased: from there the reply reaches bash's line through the terminal's pty at once.
// Each run then has bash read its line back (untimed) and fails unless it is exactly the reply.
//
// BM_requestTrigger/KIND/ACCESSIBLE times the same trigger in a GTK entry (KIND 0) or text view
// (KIND 1) of gtk_text.py that already holds text, on a private accessibility bus: with the
// program on the bus (ACCESSIBLE 1) only the request is selected, through the bus, and replaced;
// without (0) the whole field is selected with Ctrl+A, as every field was before.
//
// Needs a display; on a private one:
//   tests/x11/xserver start /tmp/vireot-bench && tests/x11/xserver run /tmp/vireot-bench build/bench/bench_pipeline
//   tests/x11/xserver stop /tmp/vireot-bench
// With --breakdown (before the benchmark's own flags) every run also prints the activity log's
// messages and the field's changes, each in milliseconds since the key press.
#include "AtspiFixture.h"
#include "BashTerminal.h"
#include "ChatStandIn.h"
#include "X11TestSupport.h"
#include "ai/ChatClient.h"
#include "engine/KeyboardMonitor.h"
#include "platform/x11/X11Services.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/x11/X11InputXlib.h"

namespace {

using Clock = std::chrono::steady_clock;
using WallClock = EventLogger::Clock;

bool breakdown = false;
const QString reply = QStringLiteral("Sounds good, see you at 5! 👍");

// Runs the event loop until the condition holds, looking after every event. The benchmarked
// pipeline runs on this thread too, so the wait must not sleep between looks as
// QTest::qWaitFor does (10 ms at a time): the pipeline's timers and sockets would wait as well.
template<typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000)
{
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.start(timeoutMs);
    while (!condition()) {
        if (!timeout.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for longer than a run's last pauses. The field may hold the reply before
// the paste shortcut's keys are up again; leaving then would leave Control held on the server.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

// What stays for every run: the stand-in service and the application typed into.
struct Stage
{
    ChatStandIn chat;
    std::unique_ptr<GtkEntry> gtk;
    Display *display = nullptr;
    unsigned lastKey = 0;

    bool start()
    {
        if (!chat.start())
            return false;
        gtk = std::make_unique<GtkEntry>(QString());
        const std::optional<QString> window = gtk->waitForLine(QStringLiteral("window "));
        if (!window || !xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window})
            || !gtk->waitForLine(QStringLiteral("focus")))
            return false;
        display = XOpenDisplay(nullptr);
        lastKey = XKeysymToKeycode(display, XK_t);
        return display != nullptr;
    }
    ~Stage()
    {
        if (display)
            XCloseDisplay(display);
    }

    std::shared_ptr<ai::ChatClient> chatClient() const
    {
        return std::make_shared<ai::ChatClient>(chat.endpoint(QStringLiteral("reply")), QStringLiteral("bench-key"),
                                                QStringLiteral("bench"));
    }
};

std::unique_ptr<Stage> sharedStage; // set up by the first benchmark, ended before the application

Stage *theStage(benchmark::State &state)
{
    if (!sharedStage) {
        sharedStage = std::make_unique<Stage>();
        if (!sharedStage->start())
            std::fprintf(stderr, "%s\n", qPrintable(sharedStage->chat.output()));
    }
    if (!sharedStage->display) {
        state.SkipWithError("the stand-in service or the target application did not start");
        return nullptr;
    }
    return sharedStage.get();
}

// A switched-on monitor as the application has it, with its activity log.
struct Session
{
    explicit Session(const Stage &stage, bool logged = breakdown)
        : monitor(platform::x11::createServices(), QStringLiteral("bench-key"))
    {
        monitor.setChatClient(stage.chatClient());
        if (logged)
            monitor.setLogger(&logger);
        monitor.startMonitoring();
    }
    ~Session() { monitor.stopMonitoring(); }

    EventLogger logger;
    KeyboardMonitor monitor;
};

void printBreakdown(const EventLogger &logger, WallClock::time_point pressed,
                    std::vector<std::pair<WallClock::time_point, QString>> rows)
{
    for (const EventLogger::Event &event : logger.events()) {
        if (event.timestamp >= pressed)
            rows.emplace_back(event.timestamp, event.message);
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[when, what] : rows)
        std::printf("  %7.2f ms  %s\n", std::chrono::duration<double, std::milli>(when - pressed).count(),
                    qPrintable(what));
    std::printf("\n");
}

// Types "ok vireo", then times the final "t" to the reply in the field. Null when it failed.
std::optional<Clock::duration> trigger(Stage &stage, Session &session, benchmark::State &state)
{
    GtkEntry &gtk = *stage.gtk;
    // Everything but the keyword's last letter, typed the ordinary way.
    if (!play({QStringLiteral("type:ok vireo")}) || !waitUntil([&] { return gtk.lastText().endsWith(u"ok vireo"); })) {
        state.SkipWithError("typing did not arrive");
        return std::nullopt;
    }
    gtk.lines.clear();
    std::vector<std::pair<WallClock::time_point, QString>> fieldChanges;
    XTestFakeKeyEvent(stage.display, stage.lastKey, True, CurrentTime);
    XTestFakeKeyEvent(stage.display, stage.lastKey, False, CurrentTime);
    const Clock::time_point pressed = Clock::now();
    const WallClock::time_point pressedWallClock = WallClock::now();
    XFlush(stage.display);
    qsizetype seen = 0;
    const bool arrived = waitUntil([&] {
        for (; breakdown && seen < gtk.lines.size(); ++seen)
            fieldChanges.emplace_back(WallClock::now(), QStringLiteral("field: ") + gtk.lines[seen]);
        return gtk.lastText() == reply;
    });
    const Clock::duration took = Clock::now() - pressed;
    settle();
    if (!arrived) {
        state.SkipWithError("the reply did not arrive");
        return std::nullopt;
    }
    if (breakdown)
        printBreakdown(session.logger, pressedWallClock, std::move(fieldChanges));
    return took;
}

void BM_firstTrigger(benchmark::State &state)
{
    Stage *stage = theStage(state);
    if (!stage)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        Session session(*stage);
        state.ResumeTiming();
        if (const auto took = trigger(*stage, session, state))
            state.SetIterationTime(std::chrono::duration<double>(*took).count());
    }
}

std::unique_ptr<Session> keptSession; // kept from one run of BM_nextTrigger to the next

void BM_nextTrigger(benchmark::State &state)
{
    Stage *stage = theStage(state);
    if (!stage)
        return;
    if (!keptSession) {
        keptSession = std::make_unique<Session>(*stage);
        // The first trigger opens what later ones reuse; it is not measured here.
        if (!trigger(*stage, *keptSession, state))
            return;
    }
    for (auto _ : state) {
        if (const auto took = trigger(*stage, *keptSession, state))
            state.SetIterationTime(std::chrono::duration<double>(*took).count());
    }
}

std::unique_ptr<BashTerminal> terminal; // the xterm of BM_terminalTrigger, ended before the application

std::unique_ptr<AtspiBus> accessibilityBus; // for BM_requestTrigger, ended before the application

// gtk_text.py's field, its text as it last reported it.
struct TextField
{
    TextField(const QString &kind, const QString &text, bool accessible)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        if (accessible) {
            environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QString::fromUtf8(accessibilityBus->address()));
            environment.remove(QStringLiteral("NO_AT_BRIDGE"));
        } else {
            environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        }
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                if (line.startsWith(u"text "))
                    this->text = QJsonDocument::fromJson("[" + line.mid(5).toUtf8() + "]").array().at(0).toString();
                else
                    lines << line;
            }
        });
        this->text = text;
        const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(VIREOT_GTK_TEXT), kind, QString::fromUtf8(json.mid(1, json.size() - 2)),
                       QString::number(text.size())});
    }
    ~TextField()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    std::optional<QString> window()
    {
        for (int i = 0; i < 2; ++i) {
            for (const QString &line : lines) {
                if (line.startsWith(u"window "))
                    return line.mid(7);
            }
            if (i == 0 && !waitUntil([&] { return !lines.filter(QStringLiteral("window ")).isEmpty(); }, 10000))
                return std::nullopt;
        }
        return std::nullopt;
    }

    QProcess process;
    QStringList lines;
    QString text;
};

void BM_requestTrigger(benchmark::State &state)
{
    Stage *stage = theStage(state);
    if (!stage)
        return;
    keptSession.reset(); // its monitor would answer the trigger too
    if (!accessibilityBus)
        accessibilityBus = std::make_unique<AtspiBus>();
    if (!accessibilityBus->isReady()) {
        state.SkipWithError("the accessibility bus did not start");
        return;
    }
    const bool accessible = state.range(1) != 0;
    const QString kind = state.range(0) == 0 ? QStringLiteral("entry") : QStringLiteral("view");
    const QString earlier = kind == u"entry" ? QStringLiteral("Dear Anna, ") : QStringLiteral("Dear Anna,\n\n");
    TextField field(kind, earlier, accessible);
    const std::optional<QString> window = field.window();
    if (!window || !xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window})
        || !waitUntil([&] { return field.lines.contains(QStringLiteral("focus field")); }, 10000)) {
        state.SkipWithError("the field did not come up");
        return;
    }
    Session session(*stage);
    // The focus tracker's first report empties the buffer; and the field's object must be known.
    waitUntil([] { return false; }, 1500);
    for (auto _ : state) {
        const QString before = field.text;
        if (!play({QStringLiteral("type:ok vireo")})
            || !waitUntil([&] { return field.text.endsWith(u"ok vireo"); })) {
            state.SkipWithError("typing did not arrive");
            return;
        }
        const QString expected = accessible ? before + reply : reply;
        XTestFakeKeyEvent(stage->display, stage->lastKey, True, CurrentTime);
        XTestFakeKeyEvent(stage->display, stage->lastKey, False, CurrentTime);
        const Clock::time_point pressed = Clock::now();
        XFlush(stage->display);
        const bool arrived = waitUntil([&] { return field.text == expected; });
        const Clock::duration took = Clock::now() - pressed;
        settle();
        if (!arrived) {
            state.SkipWithError("the reply did not arrive");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}

void BM_terminalTrigger(benchmark::State &state)
{
    Stage *stage = theStage(state);
    if (!stage)
        return;
    keptSession.reset(); // its monitor would answer the trigger too
    if (!terminal) {
        terminal = std::make_unique<BashTerminal>(QStringLiteral("xterm"),
                                                  QStringList{QStringLiteral("-e"), QStringLiteral("bash"), QStringLiteral("--norc")});
        const std::optional<QString> window = terminal->window();
        if (!window || !xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window})) {
            state.SkipWithError("xterm did not start");
            return;
        }
    }
    Session session(*stage, true);
    // The new monitor's focus tracking reports the active window shortly after the start, and that
    // report empties the buffer: typing starts once it has landed.
    if (!waitUntil([&] { return session.monitor.isMonitoring(); })) {
        state.SkipWithError("monitoring did not start");
        return;
    }
    for (int i = 0; i < 6; ++i)
        settle();
    const QString input = QStringLiteral("please move the meeting to 3pm"); // 30 characters
    const QString done = QStringLiteral("✅ Response generated and replaced");
    const auto finished = [&] {
        for (const EventLogger::Event &event : session.logger.events()) {
            if (event.message.startsWith(done) || event.message.startsWith(u"⚠️"))
                return true;
        }
        return false;
    };
    // One trigger at an empty prompt; how long until xterm took the reply, null when it failed.
    const auto once = [&]() -> std::optional<Clock::duration> {
        session.logger.clearEvents();
        if (!play({QStringLiteral("type:") + input + QStringLiteral(" vireo")})
            || !waitUntil([&] { return session.monitor.typedBuffer().text().endsWith(u"vireo"); })) {
            state.SkipWithError("typing did not arrive");
            return std::nullopt;
        }
        XTestFakeKeyEvent(stage->display, stage->lastKey, True, CurrentTime);
        XTestFakeKeyEvent(stage->display, stage->lastKey, False, CurrentTime);
        const Clock::time_point pressed = Clock::now();
        const WallClock::time_point pressedWallClock = WallClock::now();
        XFlush(stage->display);
        const bool arrived = waitUntil(finished);
        const Clock::duration took = Clock::now() - pressed;
        settle();
        if (!arrived || session.logger.events().front().message.startsWith(u"⚠️")) {
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+u")});
            state.SkipWithError("the reply did not land in the shell line");
            return std::nullopt;
        }
        if (breakdown)
            printBreakdown(session.logger, pressedWallClock, {});
        const bool exact = terminal->lineOnceItReads(reply) == reply;
        // An empty line for the next run: Ctrl+U discards it in bash and types nothing.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+u")});
        if (!exact) {
            state.SkipWithError("bash's line is not exactly the reply");
            return std::nullopt;
        }
        return took;
    };
    // The first trigger in a fresh xterm (its first selection request) is not measured.
    static bool warmedUp = false;
    if (!std::exchange(warmedUp, true) && !once())
        return;
    for (auto _ : state) {
        if (const auto took = once())
            state.SetIterationTime(std::chrono::duration<double>(*took).count());
        else
            return;
    }
}

double maximum(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

// Twenty single triggers each, in milliseconds, with the median and the worst.
void twentyTriggers(benchmark::internal::Benchmark *b)
{
    b->Iterations(1)
        ->Repetitions(20)
        ->ComputeStatistics("max", maximum)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_firstTrigger)->Apply(twentyTriggers);
BENCHMARK(BM_nextTrigger)->Apply(twentyTriggers);
BENCHMARK(BM_terminalTrigger)->Apply(twentyTriggers);
BENCHMARK(BM_requestTrigger)->ArgsProduct({{0, 1}, {0, 1}})->Apply(twentyTriggers);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_pipeline needs an X display (see the top of bench/bench_pipeline.cpp)\n");
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--breakdown") == 0) {
        breakdown = true;
        std::memmove(argv + 1, argv + 2, sizeof(char *) * static_cast<size_t>(argc - 1)); // keeps argv[argc] null
        --argc;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    keptSession.reset();
    terminal.reset();
    accessibilityBus.reset();
    sharedStage.reset();
    return 0;
}
