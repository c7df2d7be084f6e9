// The chat client against a stand-in service on 127.0.0.1: every way an answer can go wrong, and
// the exact request the service receives.
#include "ServerProcess.h"

#include "ai/ChatClient.h"
#include "ai/ChatProtocol.h"
#include "ai/PromptBuilder.h"
#include "config/BuildConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QtTest>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

using namespace std::chrono_literals;
using ai::ChatClient;
using ai::ChatResult;

class TestChatClient : public QObject
{
    Q_OBJECT

private:
    ServerProcess m_server;
    quint16 m_port = 0;
    const QString m_apiKey = u"test-key"_qs;
    // Quotes, line feeds and an emoji, so the body's escaping is exercised too.
    const QString m_prompt = ai::buildPrompt(u"twitter"_qs, u"Big \"launch\" today 🚀"_qs, u"congrats"_qs);

    QString endpointFor(const QString &mode) const
    {
        return u"http://127.0.0.1:%1/%2/v1/chat/completions"_qs.arg(m_port).arg(mode);
    }

    // The requests the stand-in received for a mode, oldest first.
    QJsonArray requestsFor(const QString &mode)
    {
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/_requests"_qs.arg(m_port)))));
        QCoro::waitFor(qCoro(reply.get()).waitForFinished());
        QJsonArray matching;
        for (const QJsonValue record : QJsonDocument::fromJson(reply->readAll()).array()) {
            if (record[u"mode"].toString() == mode)
                matching.append(record);
        }
        return matching;
    }

    // Method, path, both headers in order, and a compact body with exactly the expected members.
    void verifyRequest(const QJsonObject &request, const QString &mode, const QString &model,
                       const QString &reasoningEffort)
    {
        QCOMPARE(request[u"method"].toString(), u"POST"_qs);
        QCOMPARE(request[u"path"].toString(), u"/%1/v1/chat/completions"_qs.arg(mode));

        int contentType = -1;
        int authorization = -1;
        const QJsonArray headers = request[u"headers"].toArray();
        for (int i = 0; i < headers.size(); ++i) {
            const QString name = headers[i][0].toString().toLower();
            const QString value = headers[i][1].toString();
            if (name == u"content-type") {
                QCOMPARE(contentType, -1);
                QCOMPARE(value, u"application/json"_qs);
                contentType = i;
            } else if (name == u"authorization") {
                QCOMPARE(authorization, -1);
                QCOMPARE(value, u"Bearer test-key"_qs);
                authorization = i;
            }
        }
        QVERIFY(contentType >= 0);
        QVERIFY(authorization > contentType);

        const QByteArray raw = QByteArray::fromBase64(request[u"body"].toString().toLatin1());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(raw, document.toJson(QJsonDocument::Compact)); // no pretty-printing
        const QJsonObject body = document.object();

        QStringList members{u"max_tokens"_qs, u"messages"_qs, u"model"_qs, u"temperature"_qs};
        if (!reasoningEffort.isEmpty())
            members << u"reasoning_effort"_qs;
        members.sort();
        QCOMPARE(body.keys(), members);
        QCOMPARE(body[u"model"].toString(), model);
        QVERIFY(raw.contains("\"max_tokens\":150,") || raw.endsWith("\"max_tokens\":150}"));
        QVERIFY(raw.contains("\"temperature\":0.7,") || raw.endsWith("\"temperature\":0.7}"));
        if (!reasoningEffort.isEmpty())
            QCOMPARE(body[u"reasoning_effort"].toString(), reasoningEffort);

        const QJsonArray expectedMessages{
            QJsonObject{{u"role"_qs, u"system"_qs},
                        {u"content"_qs, u"You are a helpful AI assistant. Provide concise, relevant responses."_qs}},
            QJsonObject{{u"role"_qs, u"user"_qs}, {u"content"_qs, m_prompt}},
        };
        QCOMPARE(body[u"messages"].toArray(), expectedMessages);
    }

private slots:
    void initTestCase()
    {
        const QString ready = m_server.start(QStringLiteral(VIREOT_PYTHON), {QStringLiteral(VIREOT_CHAT_SERVER)},
                                             u"PORT "_qs);
        QVERIFY2(!ready.isEmpty(), qPrintable(m_server.output()));
        m_port = ready.section(u"PORT "_qs, 1).section(u'\n', 0, 0).trimmed().toUShort();
        QVERIFY(m_port != 0);
    }

    void cleanupTestCase() { m_server.stop(); }

    // endpoint: a mode of the stand-in, or a full address with {port} for the stand-in's port and
    // {closed} for a port nothing listens on.
    void callCerebrasAPI_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("requestSent");

        const QString model = u"gpt-oss-120b"_qs;
        // Long enough never to be what ends a row that should end otherwise.
        const int slow = 20'000;
        QTest::newRow("reply trimmed of spaces and line feed")
            << u"reply"_qs << model << slow << false << u"Sounds good, see you at 5! 👍"_qs << true;
        QTest::newRow("model without reasoning: four members")
            << u"reply"_qs << u"llama-4-scout"_qs << slow << false << u"Sounds good, see you at 5! 👍"_qs << true;
        QTest::newRow("whitespace-only content is an empty reply")
            << u"whitespace-content"_qs << model << slow << false << QString() << true;
        QTest::newRow("two choices: the first wins")
            << u"two-choices"_qs << model << slow << false << u"first choice"_qs << true;
        QTest::newRow("401 with a body") << u"status-401"_qs << model << slow << true
                                         << u"Error: API returned status 401"_qs << true;
        QTest::newRow("401 with an authentication challenge")
            << u"status-401-challenge"_qs << model << slow << true << u"Error: API returned status 401"_qs << true;
        QTest::newRow("429") << u"status-429"_qs << model << slow << true
                             << u"Error: API returned status 429"_qs << true;
        QTest::newRow("500") << u"status-500"_qs << model << slow << true
                             << u"Error: API returned status 500"_qs << true;
        QTest::newRow("201 is not 200") << u"status-201"_qs << model << slow << true
                                        << u"Error: API returned status 201"_qs << true;
        QTest::newRow("redirect not followed") << u"redirect"_qs << model << slow << true
                                               << u"Error: API returned status 307"_qs << true;
        QTest::newRow("empty choices") << u"empty-choices"_qs << model << slow << true
                                       << u"Error: Invalid API response format"_qs << true;
        QTest::newRow("content null") << u"null-content"_qs << model << slow << true
                                      << u"Error: Invalid API response format"_qs << true;
        QTest::newRow("content a number") << u"number-content"_qs << model << slow << true
                                          << u"Error: Invalid API response format"_qs << true;
        QTest::newRow("top-level array") << u"top-level-array"_qs << model << slow << true
                                         << u"Error: Invalid API response format"_qs << true;
        QTest::newRow("body not JSON") << u"not-json"_qs << model << slow << true
                                       << u"Error: illegal value"_qs << true;
        QTest::newRow("truncated JSON") << u"truncated-json"_qs << model << slow << true
                                        << u"Error: unterminated string"_qs << true;
        QTest::newRow("5 MiB body, length announced") << u"huge-declared"_qs << model << slow << true
                                                      << u"Error: API response is larger than 1 MiB"_qs << true;
        QTest::newRow("5 MiB body, chunked") << u"huge-chunked"_qs << model << slow << true
                                             << u"Error: API response is larger than 1 MiB"_qs << true;
        QTest::newRow("server never answers") << u"silent"_qs << model << 300 << true
                                              << u"Error: The request timed out."_qs << true;
        QTest::newRow("connection closed mid-body") << u"close-mid-body"_qs << model << slow << true
                                                    << u"Error: Connection closed"_qs << true;
        // A body cut short is never parsed: however the connection ends early, the call reports
        // the broken transfer, never a JSON error such as "unterminated string".
        const QString closed = u"Error: Connection closed"_qs;
        QTest::newRow("connection reset mid-body") << u"reset-mid-body"_qs << model << slow << true << closed << true;
        QTest::newRow("chunked body cut mid-chunk") << u"chunked-cut"_qs << model << slow << true << closed << true;
        QTest::newRow("unframed body, connection closed halfway")
            << u"close-unframed"_qs << model << slow << true << closed << true;
        QTest::newRow("unframed body, connection reset halfway")
            << u"reset-unframed"_qs << model << slow << true << closed << true;
        QTest::newRow("chunked reply read whole") << u"chunked-reply"_qs << model << slow << false
                                                  << u"sent in chunks"_qs << true;
        QTest::newRow("connection refused") << u"http://127.0.0.1:{closed}/v1/chat/completions"_qs << model
                                            << slow << true << u"Error: Connection refused"_qs << false;
        QTest::newRow("plain http to a host that is not loopback")
            << u"http://0.0.0.0:{port}/insecure/v1/chat/completions"_qs << model << slow << true
            << u"Error: API URL must use https"_qs << false;
        QTest::newRow("endpoint not a URL") << u"http://127.0.0.1:{port}/bad path/v1"_qs << model << slow
                                            << true << u"Error: Invalid API URL"_qs << false;
    }

    void callCerebrasAPI()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, model);
        QFETCH(int, timeoutMs);
        QFETCH(bool, isError);
        QFETCH(QString, text);
        QFETCH(bool, requestSent);

        const bool isMode = !endpoint.contains(u':');
        const QString mode = isMode ? endpoint : endpoint.section(u'/', 3, 3);
        if (isMode)
            endpoint = endpointFor(mode);
        endpoint.replace(u"{port}"_qs, QString::number(m_port));
        endpoint.replace(u"{closed}"_qs, QString::number(ServerProcess::freePort()));
        const qsizetype before = requestsFor(mode).size();

        ChatClient client(endpoint, m_apiKey, model, std::chrono::milliseconds(timeoutMs));
        const ChatResult result = QCoro::waitFor(client.callCerebrasAPI(m_prompt));
        QCOMPARE(result.text, text);
        QCOMPARE(result.isError(), isError);

        const QJsonArray requests = requestsFor(mode);
        if (!requestSent) {
            QCOMPARE(requests.size(), before);
            return;
        }
        QCOMPARE(requests.size(), before + 1);
        verifyRequest(requests.last().toObject(), mode, model, ai::protocol::reasoningEffortFor(model));
        if (mode == u"redirect")
            QVERIFY(requestsFor(u"redirect-target"_qs).isEmpty());
    }

    // Calls overlap freely and each gets its own answer.
    void overlappingCalls()
    {
        ChatClient client(endpointFor(u"reply"_qs), m_apiKey, u"gpt-oss-120b"_qs);
        ChatClient failing(endpointFor(u"status-429"_qs), m_apiKey, u"gpt-oss-120b"_qs);
        auto first = client.callCerebrasAPI(m_prompt);
        auto second = failing.callCerebrasAPI(m_prompt);
        auto third = client.callCerebrasAPI(m_prompt);
        QCOMPARE(QCoro::waitFor(std::move(second)).text, u"Error: API returned status 429"_qs);
        QCOMPARE(QCoro::waitFor(std::move(first)).text, u"Sounds good, see you at 5! 👍"_qs);
        QCOMPARE(QCoro::waitFor(std::move(third)).text, u"Sounds good, see you at 5! 👍"_qs);
    }

    // A call in flight when its client is destroyed still ends, by its own time-out.
    void callOutlivesClient()
    {
        auto client = std::make_unique<ChatClient>(endpointFor(u"silent"_qs), m_apiKey, u"gpt-oss-120b"_qs, 300ms);
        auto call = client->callCerebrasAPI(m_prompt);
        client.reset();
        const ChatResult result = QCoro::waitFor(std::move(call));
        QCOMPARE(result.text, u"Error: The request timed out."_qs);
        QVERIFY(result.isError());
    }

    void builtInConfiguration()
    {
        const ChatClient client;
        QCOMPARE(client.endpoint(), QString::fromUtf8(config::chatEndpoint));
        QCOMPARE(client.model(), QString::fromUtf8(config::chatModel));
        QVERIFY(!client.model().isEmpty());
        QVERIFY(client.model() != u"llama3.1-8b");
        QCOMPARE(client.timeout(), 60s);
        // The built-in endpoint is https: the TLS backend must be there to reach it.
        QVERIFY2(QSslSocket::supportsSsl(), "no TLS backend for Qt Network");
    }

    void checkEndpoint_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("problem"); // empty: the endpoint may be used

        const QString invalid = u"Invalid API URL"_qs;
        const QString insecure = u"API URL must use https"_qs;
        QTest::newRow("provider over https") << u"https://api.cerebras.ai/v1/chat/completions"_qs << QString();
        QTest::newRow("scheme and host in capitals") << u"HTTPS://API.CEREBRAS.AI/v1/chat/completions"_qs << QString();
        QTest::newRow("provider over http") << u"http://api.cerebras.ai/v1/chat/completions"_qs << insecure;
        QTest::newRow("127.0.0.1") << u"http://127.0.0.1:8080/v1/chat/completions"_qs << QString();
        QTest::newRow("elsewhere in 127/8") << u"http://127.8.9.10/v1/chat/completions"_qs << QString();
        QTest::newRow("localhost") << u"http://localhost:8080/v1/chat/completions"_qs << QString();
        QTest::newRow("IPv6 loopback") << u"http://[::1]:8080/v1/chat/completions"_qs << QString();
        QTest::newRow("any address") << u"http://0.0.0.0:8080/v1/chat/completions"_qs << insecure;
        QTest::newRow("name starting with localhost") << u"http://localhost.example.com/v1"_qs << insecure;
        QTest::newRow("name starting with 127.0.0.1") << u"http://127.0.0.1.example.com/v1"_qs << insecure;
        QTest::newRow("empty") << QString() << invalid;
        QTest::newRow("no scheme") << u"api.cerebras.ai/v1/chat/completions"_qs << invalid;
        QTest::newRow("no host") << u"https:///v1/chat/completions"_qs << invalid;
        QTest::newRow("other scheme") << u"ftp://127.0.0.1/v1/chat/completions"_qs << invalid;
    }

    void checkEndpoint()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, problem);
        QCOMPARE(ai::protocol::checkEndpoint(QUrl(endpoint, QUrl::StrictMode)).value_or(QString()), problem);
    }
};

QTEST_GUILESS_MAIN(TestChatClient)
#include "tst_chatclient.moc"
