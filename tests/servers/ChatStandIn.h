#pragma once

// The stand-in chat service (chat_server.py) run for one test: its endpoints by answer mode, and
// the requests it received.

#include "ServerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include <memory>

class ChatStandIn
{
public:
    // Starts the server; false (with its output in output()) when it did not come up.
    bool start()
    {
        const QString ready = m_server.start(QStringLiteral(VIREOT_PYTHON), {QStringLiteral(VIREOT_CHAT_SERVER)},
                                             QStringLiteral("PORT "));
        m_port = ready.section(QStringLiteral("PORT "), 1).section(u'\n', 0, 0).trimmed().toUShort();
        return m_port != 0;
    }
    QString output() const { return m_server.output(); }

    // The chat-completions address that answers in the given mode ("reply", "status-500", ...).
    QString endpoint(const QString &mode) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2/v1/chat/completions").arg(m_port).arg(mode);
    }

    // The requests received so far in the given mode, oldest first.
    QJsonArray requests(const QString &mode) const
    {
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/_requests").arg(m_port)))));
        QCoro::waitFor(qCoro(reply.get()).waitForFinished());
        QJsonArray matching;
        for (const QJsonValue record : QJsonDocument::fromJson(reply->readAll()).array()) {
            if (record[QStringLiteral("mode")].toString() == mode)
                matching.append(record);
        }
        return matching;
    }

    // Lets one request of the "held" mode have its answer.
    void release() const
    {
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/_release").arg(m_port)))));
        QCoro::waitFor(qCoro(reply.get()).waitForFinished());
    }

    // The user message of a recorded request: the prompt that was sent.
    static QString prompt(const QJsonValue &request)
    {
        const QByteArray body = QByteArray::fromBase64(request[QStringLiteral("body")].toString().toLatin1());
        return QJsonDocument::fromJson(body)[QStringLiteral("messages")][1][QStringLiteral("content")].toString();
    }

private:
    ServerProcess m_server;
    quint16 m_port = 0;
};
