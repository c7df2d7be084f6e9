#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

class QNetworkReply;

namespace net {

// Follows one network reply to its end under two bounds: a deadline for the whole transfer and a
// cap on the body it keeps. A body counts only when it arrived whole: a connection that breaks
// or closes before the length the answer announced, or (where no length can be counted) before
// a JSON document the body opens is closed, is a transport error whatever the status, so a
// cut-short body is never handed on to be parsed. Whatever ends
// the transfer, finished() is emitted once and the reply is left alone; its owner then deletes
// it, which closes the connection.
class BoundedReply : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Pending,
        Body,           // the whole body, in body(), and its status in status()
        Status,         // a status whose body is not wanted, in status(); nothing was read
        TooLarge,       // the body exceeds the cap
        TransportError, // connection failures and broken or cut-short transfers, described by errorString()
        TimedOut,       // the deadline passed
    };

    // Whose bodies are read: only a 200 answer's (any other status ends the transfer as soon as
    // the headers are in), or every answer's (services that explain failures in the body).
    enum class Bodies { Of200Only, OfEveryStatus };

    // The reply must not have finished yet; it stays owned by the caller.
    BoundedReply(QNetworkReply *reply, qint64 maxBodyBytes, std::chrono::milliseconds deadline,
                 Bodies bodies = Bodies::Of200Only, QObject *parent = nullptr);

    bool isFinished() const { return m_outcome != Outcome::Pending; }
    Outcome outcome() const { return m_outcome; }
    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }
    const QString &errorString() const { return m_errorString; }

signals:
    void finished();

private:
    void checkHeaders();
    void readAvailable();
    void onReplyFinished();
    void finish(Outcome outcome);

    QPointer<QNetworkReply> m_reply;
    qint64 m_maxBodyBytes;
    Bodies m_bodies;
    QTimer m_deadline;
    QByteArray m_body;
    QString m_errorString;
    qint64 m_received = 0;
    int m_status = 0;
    bool m_headersChecked = false;
    Outcome m_outcome = Outcome::Pending;
};

} // namespace net
