#include "net/BoundedReply.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <cctype>

namespace net {

namespace {
// How much the network layer may buffer ahead of us; reading stops there until we catch up, so
// an endless body never piles up in memory.
constexpr qint64 readBufferBytes = 64 * 1024;

// Errors of the connection itself, as opposed to the ones Qt derives from an HTTP error status
// (which arrive with a whole body that is worth reading).
bool isTransferFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error <= QNetworkReply::UnknownNetworkError)
        || (error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::ProxyTimeoutError)
        || error == QNetworkReply::ProtocolFailure;
}

// Whether the body is known to be whole. Qt 6.4 ends a reply as though complete when the
// connection drops mid-body, even against an announced length, so the length is counted here.
// Where the answer announced no length we can count (chunks, an answer ended by closing the
// connection, a compressed body), only the content itself can tell.
enum class End { Whole, CutShort, Unknown };

End bodyEnd(const QNetworkReply &reply, int status, qint64 received)
{
    if (status < 200 || status == 204 || status == 304) // no body at all
        return End::Whole;
    if (reply.attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
        return End::Whole; // a stream's end is marked, and a reset stream is an error
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && (encoding.isEmpty() || encoding == "identity"))
        return received == length.toLongLong() ? End::Whole : End::CutShort;
    return End::Unknown;
}

// True when the text opens a JSON object or array and stops before closing it: what a JSON
// answer cut short looks like. Other texts are left for their reader to judge.
bool endsInsideJsonDocument(const QByteArray &body)
{
    qsizetype start = 0;
    while (start < body.size() && std::isspace(static_cast<unsigned char>(body[start])))
        ++start;
    if (start == body.size() || (body[start] != '{' && body[start] != '['))
        return false;
    qsizetype depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = start; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return false; // the document closed; whatever follows is its reader's business
        }
    }
    return true;
}
} // namespace

BoundedReply::BoundedReply(QNetworkReply *reply, qint64 maxBodyBytes, std::chrono::milliseconds deadline,
                           Bodies bodies, QObject *parent)
    : QObject(parent)
    , m_reply(reply)
    , m_maxBodyBytes(maxBodyBytes)
    , m_bodies(bodies)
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
    m_deadline.start(std::max(deadline, std::chrono::milliseconds(0)));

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
    if (m_status != 200 && m_bodies == Bodies::Of200Only) {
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
        const QByteArray data = m_reply->readAll();
        m_received += data.size();
        m_body += data;
    }
}

void BoundedReply::onReplyFinished()
{
    checkHeaders();
    if (isFinished())
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    if (!m_headersChecked || isTransferFailure(error)) {
        m_errorString = m_reply->errorString();
        finish(Outcome::TransportError);
        return;
    }
    readAvailable();
    if (isFinished())
        return;
    const End end = bodyEnd(*m_reply, m_status, m_received);
    if (end == End::CutShort || (end == End::Unknown && endsInsideJsonDocument(m_body))) {
        // What Qt says when it notices the same fault itself.
        m_errorString = QStringLiteral("Connection closed");
        finish(Outcome::TransportError);
        return;
    }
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

} // namespace net
