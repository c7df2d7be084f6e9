#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

class QNetworkReply;

namespace ai {

// Follows one network reply to its end under two bounds: a deadline for the whole transfer and a
// cap on the body it keeps. A status other than 200 ends it as soon as the headers are in, without
// reading the body. Whatever ends the transfer, finished() is emitted once and the reply is left
// alone; its owner then deletes it, which closes the connection.
class BoundedReply : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Pending,
        Body,           // status 200 and the whole body, in body()
        Status,         // another status, in status()
        TooLarge,       // the body exceeds the cap
        TransportError, // connection failures and broken transfers, described by errorString()
        TimedOut,       // the deadline passed
    };

    // The reply must not have finished yet; it stays owned by the caller.
    BoundedReply(QNetworkReply *reply, qint64 maxBodyBytes, std::chrono::milliseconds deadline,
                 QObject *parent = nullptr);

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
    QTimer m_deadline;
    QByteArray m_body;
    QString m_errorString;
    int m_status = 0;
    bool m_headersChecked = false;
    Outcome m_outcome = Outcome::Pending;
};

} // namespace ai
