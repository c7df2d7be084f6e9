#pragma once

#include "engine/ReplyPlacer.h"
#include "engine/Trigger.h"
#include "log/EventLogger.h"
#include "platform/Services.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace ai {
class ChatClient;
}
namespace capture {
class ScreenTextCapture;
}

// Turns one detected trigger into a reply put in place of what was typed: resolves smart mode
// from the application in front (on the window-system worker), reads the screen for Twitter
// replies, asks the chat service and hands the reply to the reply placer. Runs may overlap;
// cancelling ends every run begun before it at its next step.
class CommandRunner : public QObject
{
    Q_OBJECT

public:
    CommandRunner(platform::Services services, QString apiKey, QObject *parent = nullptr);
    ~CommandRunner() override;

    void setLogger(EventLogger *logger);
    // The chat service the runs ask; by default the built-in one with this runner's key.
    void setChatClient(std::shared_ptr<ai::ChatClient> client);
    // Asked right before the reply is placed, and again before the first key: what was done in
    // the field since the trigger.
    void setFieldChange(ReplyPlacer::FieldChange fieldChange) { m_fieldChange = std::move(fieldChange); }

    // One run, started once per trigger: this returns at its first wait.
    QCoro::Task<> run(QString mode, QString input, Trigger trigger);
    // Runs begun before this that have not yet written the clipboard end without writing it or
    // sending a key, each with one line saying so; a run that has begun its replacement finishes it.
    void cancelRuns() { ++m_generation; }

    const ReplyPlacer &placer() const { return m_placer; }

private:
    bool isCancelled(quint64 generation) const { return generation != m_generation; }
    void log(const LogText &message, EventLogger::EventType type = EventLogger::EventType::Info);

    platform::Services m_services;
    QString m_apiKey;
    // Shared with the window-system worker while a smart-mode query runs on it.
    std::unique_ptr<capture::ScreenTextCapture> m_screenCapture;
    std::shared_ptr<ai::ChatClient> m_chat;
    ReplyPlacer m_placer;
    ReplyPlacer::FieldChange m_fieldChange;
    QPointer<EventLogger> m_logger;
    quint64 m_generation = 0;
};
