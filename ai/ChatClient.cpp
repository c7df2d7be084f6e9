#include "ai/ChatClient.h"

#include "net/BoundedReply.h"
#include "ai/ChatProtocol.h"
#include "config/BuildConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcorosignal.h>

namespace ai {

namespace {

using net::BoundedReply;

ChatResult resultOf(const BoundedReply &transfer)
{
    switch (transfer.outcome()) {
    case BoundedReply::Outcome::Body:
        return protocol::parseResponseBody(transfer.body());
    case BoundedReply::Outcome::Status:
        return ChatResult::error(QStringLiteral("API returned status %1").arg(transfer.status()));
    case BoundedReply::Outcome::TooLarge:
        return ChatResult::error(QStringLiteral("API response is larger than 1 MiB"));
    case BoundedReply::Outcome::TimedOut:
        return ChatResult::error(QStringLiteral("The request timed out."));
    case BoundedReply::Outcome::TransportError:
    case BoundedReply::Outcome::Pending:
        break;
    }
    return ChatResult::error(transfer.errorString());
}

} // namespace

ChatClient::ChatClient()
    : ChatClient(QString::fromUtf8(config::chatEndpoint), QString::fromUtf8(config::chatApiKey),
                 QString::fromUtf8(config::chatModel))
{
}

ChatClient::ChatClient(QString endpoint, QString apiKey, QString model, std::chrono::milliseconds timeout)
    : m_endpoint(std::move(endpoint))
    , m_apiKey(std::move(apiKey))
    , m_model(std::move(model))
    , m_timeout(timeout)
    , m_network(std::make_shared<QNetworkAccessManager>())
{
}

ChatClient::~ChatClient() = default;

QCoro::Task<ChatResult> ChatClient::callCerebrasAPI(QString prompt)
{
    // Everything the call needs is taken before the first suspension; `this` is not used after it.
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    const QUrl url(m_endpoint, QUrl::StrictMode);
    if (const auto problem = protocol::checkEndpoint(url))
        co_return ChatResult::error(*problem);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + m_apiKey.toUtf8());
    // The service never redirects; following one could hand the key to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // Deleted when the call ends, which closes a connection still open (an answer cut short).
    // The call resumes from the event loop, never inside one of the reply's own signals.
    const std::unique_ptr<QNetworkReply> reply(network->post(request, protocol::buildRequestBody(m_model, prompt)));
    BoundedReply transfer(reply.get(), maxResponseBytes, m_timeout);
    if (!transfer.isFinished())
        co_await qCoro(&transfer, &BoundedReply::finished);
    co_return resultOf(transfer);
}

} // namespace ai
