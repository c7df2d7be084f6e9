// One trigger's road: smart routing, screen context, the chat service, then the reply placer.
#include "engine/CommandRunner.h"

#include "ai/ChatClient.h"
#include "ai/PromptBuilder.h"
#include "capture/ScreenTextCapture.h"
#include "context/ContextDetector.h"
#include "context/ReplacementRules.h"
#include "engine/Graphemes.h"
#include "platform/BlockingWorker.h"

#include <config/BuildConfig.h>

using EventType = EventLogger::EventType;

namespace {

QString count(const QString &text)
{
    return QString::number(graphemes::count(text));
}

} // namespace

CommandRunner::CommandRunner(platform::Services services, QString apiKey, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_apiKey(std::move(apiKey))
    , m_screenCapture(std::make_unique<capture::ScreenTextCapture>(m_services))
    , m_chat(std::make_shared<ai::ChatClient>(QString::fromUtf8(config::chatEndpoint), m_apiKey,
                                              QString::fromUtf8(config::chatModel)))
    , m_placer(m_services)
{
}

CommandRunner::~CommandRunner() = default;

void CommandRunner::setLogger(EventLogger *logger)
{
    m_logger = logger;
    m_placer.setLogger(logger);
    m_screenCapture->setLogger(logger);
}

void CommandRunner::setChatClient(std::shared_ptr<ai::ChatClient> client)
{
    m_chat = std::move(client);
}

void CommandRunner::log(const LogText &message, EventType type)
{
    if (m_logger)
        m_logger->log(message, type);
}

QCoro::Task<> CommandRunner::run(QString mode, QString input, Trigger trigger)
{
    const QPointer<CommandRunner> self(this);
    const quint64 generation = m_generation;
    // Switching monitoring off ends the run at its next step, with one line saying so.
    const auto stopped = [&] {
        if (!isCancelled(generation))
            return false;
        log(QStringLiteral("ℹ️ Monitoring stopped - the reply was not pasted"));
        return true;
    };

    log(QStringLiteral("🚀 Process ") + mode + QStringLiteral(" command..."));

    QString finalMode = mode;
    QString contextLabel;
    if (mode == QStringLiteral("smart")) {
        log(QStringLiteral("🔍 Smart routing: analyzing context..."));
        // The window-system queries run on their worker: the key handler that started this run
        // returns here. The detector's lines are collected there and logged here, in order,
        // before the result: the view's log may go away while the queries run.
        struct Routing
        {
            context::AppContext appContext;
            QList<std::pair<QString, EventType>> lines;
        };
        // The task is made outside the co_await: GCC 12 destroys a lambda built inside a
        // co_await expression twice.
        auto routingTask = platform::BlockingWorker::windowSystem().run([windows = m_services.windows] {
            Routing routing;
            context::ContextDetector detector(windows);
            detector.setLogSink([&routing](const QString &message, EventType type) { routing.lines.append({message, type}); });
            routing.appContext = detector.getSmartContext();
            return routing;
        });
        const Routing routing = co_await std::move(routingTask);
        if (!self || stopped())
            co_return;
        for (const auto &[message, type] : routing.lines)
            log(message, type);
        switch (context::determineContextType(routing.appContext)) {
        case context::ContextType::Email:
            finalMode = QStringLiteral("email");
            contextLabel = QStringLiteral("EMAIL context");
            log(QStringLiteral("✅ Smart routing: EMAIL context detected"), EventType::Success);
            break;
        case context::ContextType::SocialMedia:
            finalMode = QStringLiteral("twitter");
            contextLabel = QStringLiteral("SOCIAL MEDIA context");
            log(QStringLiteral("✅ Smart routing: SOCIAL MEDIA context detected"), EventType::Success);
            break;
        case context::ContextType::General:
            finalMode = QStringLiteral("reply");
            contextLabel = QStringLiteral("GENERAL context");
            log(QStringLiteral("ℹ️ Smart routing: GENERAL context detected"));
            break;
        }
    }

    log(QStringLiteral("🎯 Final mode: ") + finalMode);
    log(QStringLiteral("📝 User input: ") + EventLogger::Private{input, u"'"_qs, u"'"_qs} + QStringLiteral(" (") + count(input) + QStringLiteral(" chars)"));

    QString screenContext;
    if (finalMode == QStringLiteral("twitter")) {
        log(QStringLiteral("📸 Capturing screen for Twitter context..."));
        screenContext = co_await m_screenCapture->captureScreenForTwitter();
        if (!self || stopped())
            co_return;
        log(QStringLiteral("📄 Screen content captured: ") + count(screenContext) + QStringLiteral(" chars"));
        // No post was read: a reply written to the error text would be pasted over the user's.
        if (screenContext.startsWith(QStringLiteral("Error: ")) || screenContext == capture::noTextNotice) {
            log(QStringLiteral("❌ ") + screenContext, EventType::Error);
            co_return;
        }
    } else {
        log(QStringLiteral("🤖 Generating AI response without screen capture..."));
    }

    ai::ChatResult response = ai::ChatResult::error(QStringLiteral("API key not configured"));
    if (!m_apiKey.isEmpty()) {
        const std::shared_ptr<ai::ChatClient> chat = m_chat; // outlives this runner if need be
        response = co_await chat->callCerebrasAPI(ai::buildPrompt(finalMode, screenContext, input));
        if (!self || stopped())
            co_return;
    }

    // A failed request leaves the user's field and clipboard as they were: pasting the error
    // would wipe what the user wrote.
    if (response.isError()) {
        log(QStringLiteral("❌ ") + response.text, EventType::Error);
        co_return;
    }

    const QString &reply = response.text;
    log(QStringLiteral("🤖 AI response generated: ") + count(reply) + QStringLiteral(" chars"));
    // A reply made only of what is never pasted (control characters) would replace the request
    // with nothing.
    if (context::cleanedReply(reply, false).trimmed().isEmpty()) {
        log(QStringLiteral("❌ Empty response generated"), EventType::Error);
        co_return;
    }

    log(QStringLiteral("⚡ Starting text replacement process..."));
    // The replacement finishes even if this runner goes away meanwhile; its outcome is
    // reported through the logger, not through the runner.
    const QPointer<EventLogger> logger = m_logger;
    if (stopped())
        co_return;
    const Placement placed = co_await m_placer.place(reply, trigger, m_fieldChange);
    if (placed != Placement::Taken || !logger)
        co_return;
    logger->log(QStringLiteral("✅ Response generated and replaced (") + count(reply) + QStringLiteral(" chars)"), EventType::Success);
    if (!contextLabel.isEmpty())
        logger->log(QStringLiteral("📊 Summary: ") + contextLabel + QStringLiteral(" → ") + finalMode + QStringLiteral(" mode → ") + count(reply) + QStringLiteral(" chars"),
                    EventType::Success);
}
