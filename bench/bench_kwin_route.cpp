// Trigger to reply on KWin's own input-method route, Vireot's engine beside the desktop's floor,
// in one process holding KWin's input-method connection (KWin starts it as its input method, see
// bench/kwin_route.py). Two ways of answering a trigger share the connection and every protocol
// call, switched between runs:
//   vireot  Vireot's engine: the keyboard monitor with its focus and password checks, the chat
//           request to the stand-in, the prompt, the text committer;
//   floor   nothing between the keys and the replacement: as soon as the typed text ends with
//           the trigger, the reply replaces it through the same route (the input method's wait
//           for the field to report the trigger, delete_surrounding_text and commit_string).
// It speaks through files of its folder ($XDG_RUNTIME_DIR/vireot-kwin-route): it writes its log
// (the activity log among it) to `log`, "ready" once keys are watched, and reads lines from the
// named pipe `commands`:
//   chat <url>            the chat service Vireot's engine asks
//   mode vireot|floor     who answers the next trigger; answered with "mode <name>"
//   state                 "state <json>": whether KWin has activated the input method for a field
//                         and whether the focus tracker knows the field's process
#include "ai/ChatClient.h"
#include "engine/KeyboardMonitor.h"
#include "log/EventLogger.h"
#include "platform/wayland/AtspiFocusTracker.h"
#include "platform/waylandim/CompositorConnection.h"
#include "platform/waylandim/InputMethodAccessChecks.h"
#include "platform/waylandim/InputMethodKeySource.h"
#include "platform/waylandim/InputMethodService.h"
#include "platform/waylandim/InputMethodTextCommitter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::waylandim;
using platform::wayland::AtspiFocusTracker;

namespace {

const QString keyword = QStringLiteral("vireot");
// What the chat stand-in answers in reply mode, trimmed: both ways put the same text in.
const QString reply = QStringLiteral("Sounds good, see you at 5! 👍");

enum class Mode { Vireot, Floor };

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The input method's keys go to Vireot's engine (the handler the keyboard monitor installs) or
// to the floor, whichever the mode names; one branch for either.
class SwitchingKeySource : public platform::KeySource
{
public:
    SwitchingKeySource(std::shared_ptr<InputMethodService> service, const Mode &mode, Handler floor)
        : m_inner(service)
        , m_mode(mode)
        , m_floor(std::move(floor))
    {
    }

    std::unique_ptr<platform::KeyMonitorHandle> install(Handler handler) override
    {
        return m_inner.install([this, vireot = std::move(handler)](const KeyEvent &event) {
            if (m_mode == Mode::Floor)
                m_floor(event);
            else
                vireot(event);
        });
    }

private:
    InputMethodKeySource m_inner;
    const Mode &m_mode;
    Handler m_floor;
};

// The floor: the characters typed into the current field; once they end with the trigger, the
// reply replaces them.
class Floor
{
public:
    explicit Floor(std::shared_ptr<InputMethodService> service)
        : m_service(std::move(service))
    {
    }

    void key(const KeyEvent &event)
    {
        if (event.type != KeyEvent::KeyDown)
            return;
        const quint64 field = m_service->typingField();
        if (field != m_field) {
            m_field = field;
            m_typed.clear();
        }
        if (!event.characters || (event.modifierFlags & ModifierFlag::Control)) {
            m_typed.clear();
            return;
        }
        m_typed += *event.characters;
        if (!m_typed.endsWith(keyword))
            return;
        const QString request = std::exchange(m_typed, {});
        m_service->replaceFieldText(reply, keyword, request, int(request.size()), field, [](platform::CommitResult result) {
            say(result.outcome == platform::CommitResult::Confirmed || result.outcome == platform::CommitResult::Unconfirmed
                    ? QStringLiteral("floor replaced")
                    : QStringLiteral("floor refused: ") + result.reason);
        });
    }

private:
    std::shared_ptr<InputMethodService> m_service;
    quint64 m_field = 0;
    QString m_typed;
};

} // namespace

int main(int argc, char *argv[])
{
    takeCompositorConnection();
    QCoreApplication app(argc, argv);
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/vireot-kwin-route");
    QDir().mkpath(folder);
    const QByteArray log = QFile::encodeName(folder + QStringLiteral("/log"));
    const QByteArray commands = QFile::encodeName(folder + QStringLiteral("/commands"));
    if (!std::freopen(log.constData(), "a", stdout))
        return 1;
    ::mkfifo(commands.constData(), 0600);
    // Open for writing too, so that a writer closing it is no end of input.
    const int input = ::open(commands.constData(), O_RDWR | O_CLOEXEC);
    if (input < 0)
        return 1;

    auto service = std::make_shared<InputMethodService>(releaseCompositorConnection());
    if (!service->waitUntilConnected(30000)) {
        say(QStringLiteral("not connected: ") + service->state().problem);
        return 1;
    }

    Mode mode = Mode::Vireot;
    Floor floor(service);
    platform::Services services;
    services.keySource = std::make_shared<SwitchingKeySource>(service, mode,
                                                              [&floor](const KeyEvent &event) { floor.key(event); });
    services.access = std::make_shared<InputMethodAccessChecks>(service);
    services.textCommitter = std::make_shared<InputMethodTextCommitter>(service);
    auto focus = std::make_shared<AtspiFocusTracker>();
    services.focus = focus;
    services.windows = focus;
    service->setFocusHandler([focus] { focus->fieldFocusMoved(); });

    EventLogger logger;
    KeyboardMonitor monitor(services, QStringLiteral("stand-in-key"));
    monitor.setLogger(&logger);
    const auto chatAt = [](const QString &url) {
        return std::make_shared<ai::ChatClient>(url, QStringLiteral("stand-in-key"), QStringLiteral("stand-in-model"));
    };
    // Nothing listens there: the driver names its chat service before it types a trigger.
    monitor.setChatClient(chatAt(QStringLiteral("http://127.0.0.1:9/v1/chat/completions")));
    QElapsedTimer checking;
    checking.start();
    while (!monitor.hasAccessibilityPermission() && checking.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    monitor.startMonitoring();
    if (!monitor.isMonitoring())
        return 1;
    say(QStringLiteral("ready"));

    QSocketNotifier notifier(input, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t n = ::read(input, chunk, sizeof chunk);
        if (n <= 0)
            return;
        pending.append(chunk, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (command.startsWith(QLatin1String("chat "))) {
                monitor.setChatClient(chatAt(command.mid(5).trimmed()));
            } else if (command == QLatin1String("mode vireot") || command == QLatin1String("mode floor")) {
                mode = command.endsWith(QLatin1String("floor")) ? Mode::Floor : Mode::Vireot;
                say(command);
            } else if (command == QLatin1String("state")) {
                const FieldState state = service->state();
                const QJsonObject json{{QStringLiteral("active"), state.active},
                                       {QStringLiteral("pid"), focus->current().pid},
                                       {QStringLiteral("roleKnown"), focus->current().roleKnown}};
                say(QStringLiteral("state ") + QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
            }
        }
    });
    return app.exec();
}
