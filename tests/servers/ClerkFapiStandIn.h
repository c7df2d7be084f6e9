#pragma once

// Starts tests/servers/clerk_fapi.py (the Clerk Frontend API stand-in) on 127.0.0.1 and talks to
// its control routes. The control calls block on the socket and never spin the event loop, so
// they cannot run a test's pending coroutines behind its back.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>

#ifndef VIREOT_CLERK_FAPI_STAND_IN
#error "VIREOT_CLERK_FAPI_STAND_IN must name tests/servers/clerk_fapi.py"
#endif

class ClerkFapiStandIn
{
public:
    ClerkFapiStandIn() = default;
    ClerkFapiStandIn(const ClerkFapiStandIn &) = delete;
    ClerkFapiStandIn &operator=(const ClerkFapiStandIn &) = delete;
    ~ClerkFapiStandIn() { stop(); }

    bool start()
    {
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments({QStringLiteral(VIREOT_CLERK_FAPI_STAND_IN)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        while (m_process.canReadLine() || m_process.waitForReadyRead(10000)) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                m_port = line.mid(5).toUShort();
                return m_port != 0;
            }
        }
        return false;
    }

    // Closing its standard input ends the stand-in.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    quint16 port() const { return m_port; }

    // A publishable key whose Frontend API host is this stand-in.
    QString publishableKey() const { return publishableKeyFor(QStringLiteral("127.0.0.1:%1").arg(m_port)); }

    static QString publishableKeyFor(const QString &host, bool padded = false)
    {
        QByteArray encoded = (host + u'$').toUtf8().toBase64();
        if (!padded)
            while (encoded.endsWith('='))
                encoded.chop(1);
        return QStringLiteral("pk_test_") + QString::fromLatin1(encoded);
    }

    // A user who can sign in with the password; returns the user's identifier. With a second
    // factor, the password alone leaves the sign-in at needs_second_factor.
    QString addUser(const QStringList &emailAddresses, const QString &password, bool secondFactor = false)
    {
        return control("POST", "/_control/users",
                       QJsonObject{{QStringLiteral("email_addresses"), QJsonArray::fromStringList(emailAddresses)},
                                   {QStringLiteral("password"), password},
                                   {QStringLiteral("second_factor"), secondFactor}})
            .object()
            .value(QStringLiteral("id"))
            .toString();
    }

    // A client with an active session for the user; returns its client token.
    QString signedInClientToken(const QString &userId)
    {
        return control("POST", "/_control/clients", QJsonObject{{QStringLiteral("user_id"), userId}})
            .object()
            .value(QStringLiteral("token"))
            .toString();
    }

    // The next `count` Frontend API requests get this answer instead.
    void fault(int status, const QByteArray &body, const QByteArray &contentType = "application/json", int count = 1)
    {
        control("POST", "/_control/faults",
                QJsonObject{{QStringLiteral("status"), status},
                            {QStringLiteral("body"), QString::fromUtf8(body)},
                            {QStringLiteral("content_type"), QString::fromLatin1(contentType)},
                            {QStringLiteral("count"), count}});
    }

    // The next Frontend API request gets a fault described by options (see clerk_fapi.py):
    // {"size": n, "chunked": true}, {"cut": true}, {"drip": seconds}, {"hold": true}, ...
    void fault(const QJsonObject &options) { control("POST", "/_control/faults", options); }
    // Sends the answers held by a "hold" fault.
    void release() { control("POST", "/_control/release", QJsonObject{}); }

    QJsonArray requests() { return control("GET", "/_control/requests").array(); }
    void reset() { control("POST", "/_control/reset", QJsonObject{}); }

private:
    QJsonDocument control(const QByteArray &method, const QByteArray &path, const QJsonObject &body = {})
    {
        const QByteArray payload = body.isEmpty() && method == "GET" ? QByteArray()
                                                                     : QJsonDocument(body).toJson(QJsonDocument::Compact);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (!socket.waitForConnected(5000))
            return {};
        socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                     + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(payload.size())
                     + "\r\n\r\n" + payload);
        socket.waitForBytesWritten(5000);
        QByteArray answer;
        while (socket.waitForReadyRead(5000))
            answer += socket.readAll();
        answer += socket.readAll();
        return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4));
    }

    QProcess m_process;
    quint16 m_port = 0;
};
