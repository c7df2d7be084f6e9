#include "ai/BoundedReply.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace ai {

namespace {
// How much the network layer may buffer ahead of us; reading stops there until we catch up, so
// an endless body never piles up in memory.
constexpr qint64 readBufferBytes = 64 * 1024;
} // namespace

BoundedReply::BoundedReply(QNetworkReply *reply, qint64 maxBodyBytes, std::chrono::milliseconds deadline,
                           QObject *parent)
    : QObject(parent)
    , m_reply(reply)
    , m_maxBodyBytes(maxBodyBytes)
{
    reply->setReadBufferSize(readBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &BoundedReply::checkHeaders);
    connect(reply, &QNetworkReply::readyRead, this, &BoundedReply::readAvailable);
    connect(reply, &QNetworkReply::finished, this, &BoundedReply::onReplyFinished);
    // The reply going away under us (its manager deleted) ends the transfer too.
    connect(reply, &QObject::destroyed, this, [this] {
        m_errorString = QStringLiteral("Operation canceled");
        finish(Outcome::TransportError);
    });

    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(Outcome::TimedOut); });
    m_deadline.start(deadline);

    if (reply->isFinished())
        onReplyFinished();
}

void BoundedReply::checkHeaders()
{
    if (m_headersChecked || isFinished())
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_headersChecked = true;
    m_status = status.toInt();
    if (m_status != 200) {
        finish(Outcome::Status);
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxBodyBytes)
        finish(Outcome::TooLarge);
}

void BoundedReply::readAvailable()
{
    checkHeaders();
    if (isFinished())
        return;
    while (m_reply->bytesAvailable() > 0) {
        if (m_body.size() + m_reply->bytesAvailable() > m_maxBodyBytes) {
            finish(Outcome::TooLarge);
            return;
        }
        m_body += m_reply->readAll();
    }
}

void BoundedReply::onReplyFinished()
{
    checkHeaders();
    if (isFinished())
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        m_errorString = m_reply->errorString();
        finish(Outcome::TransportError);
        return;
    }
    readAvailable();
    if (!isFinished())
        finish(Outcome::Body);
}

void BoundedReply::finish(Outcome outcome)
{
    if (isFinished())
        return;
    m_outcome = outcome;
    m_deadline.stop();
    // Not aborted here: aborting while Qt still has an HTTP error status to report makes it
    // report twice (and warn). Deleting the reply, which its owner does next, closes the
    // connection quietly; until then nothing more is read from it.
    if (m_reply)
        disconnect(m_reply, nullptr, this, nullptr);
    if (outcome != Outcome::Body)
        m_body.clear();
    emit finished();
}

} // namespace ai
