#include "ai/ChatProtocol.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace ai::protocol {

QString reasoningEffortFor(const QString &model)
{
    // gpt-oss takes low, medium (its default) or high; GLM turns reasoning off with "none".
    if (model.startsWith(u"gpt-oss-"))
        return QStringLiteral("low");
    if (model.startsWith(u"zai-glm-"))
        return QStringLiteral("none");
    return {};
}

QByteArray buildRequestBody(const QString &model, const QString &prompt)
{
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                    {QStringLiteral("content"), QString::fromUtf8(systemMessage)}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}},
    };
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("temperature"), temperature},
    };
    if (const QString effort = reasoningEffortFor(model); !effort.isEmpty())
        body.insert(QStringLiteral("reasoning_effort"), effort);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

ChatResult parseResponseBody(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return ChatResult::error(parseError.errorString());

    const ChatResult invalid = ChatResult::error(QStringLiteral("Invalid API response format"));
    if (!document.isObject())
        return invalid;
    const QJsonValue choices = document.object().value(u"choices");
    if (!choices.isArray() || choices.toArray().isEmpty())
        return invalid;
    const QJsonValue first = choices.toArray().first();
    if (!first.isObject())
        return invalid;
    const QJsonValue message = first.toObject().value(u"message");
    if (!message.isObject())
        return invalid;
    const QJsonValue content = message.toObject().value(u"content");
    if (!content.isString())
        return invalid;
    return ChatResult::reply(content.toString().trimmed());
}

std::optional<QString> checkEndpoint(const QUrl &endpoint)
{
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return QStringLiteral("Invalid API URL");
    const QString scheme = endpoint.scheme();
    if (scheme == u"https")
        return std::nullopt;
    if (scheme != u"http")
        return QStringLiteral("Invalid API URL");
    // Plain http would carry the key in clear text; only a server on this machine may get it.
    const QString host = endpoint.host();
    if (host == u"localhost" || QHostAddress(host).isLoopback())
        return std::nullopt;
    return QStringLiteral("API URL must use https");
}

} // namespace ai::protocol
