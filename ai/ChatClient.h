#pragma once

#include "ai/ChatResult.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace ai {

// Sends one prompt to the chat-completions service and returns the model's reply. One POST with
// a JSON body per call, no retries, no streaming, and nothing logged (the key least of all).
// Every failure comes back as an error result whose text begins "Error: ". Lives on the main
// thread; calls may overlap and share nothing but the connection pool.
class ChatClient
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};
    // Answers are a few hundred bytes; anything past this is refused rather than kept in memory.
    static constexpr qint64 maxResponseBytes = 1024 * 1024;

    // The built-in configuration: endpoint, key and model chosen when the build was configured.
    ChatClient();
    // timeout bounds each call from sending the request to the last byte of the answer.
    ChatClient(QString endpoint, QString apiKey, QString model,
               std::chrono::milliseconds timeout = defaultTimeout);
    ~ChatClient();
    ChatClient(const ChatClient &) = delete;
    ChatClient &operator=(const ChatClient &) = delete;

    const QString &endpoint() const { return m_endpoint; }
    const QString &model() const { return m_model; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // The reply to the prompt, trimmed, or an error result. The client may be destroyed while a
    // call is suspended; the call still ends within its time-out.
    QCoro::Task<ChatResult> callCerebrasAPI(QString prompt);

private:
    QString m_endpoint;
    QString m_apiKey;
    QString m_model;
    std::chrono::milliseconds m_timeout;
    // Shared with the calls in flight, which keep it alive past the client.
    std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace ai
