// The Clerk Frontend API client against the stand-in server on 127.0.0.1.
#include "auth/ClerkClient.h"
#include "servers/ClerkFapiStandIn.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <qcoro/qcoroqml.h>
#include <qcoro/qcorosignal.h>

using namespace auth;

namespace {

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Everything Qt and our code log while a test runs, to prove no secret ever reaches a log.
QStringList &loggedMessages()
{
    static QStringList messages;
    return messages;
}

QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    loggedMessages() << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM), or -1.
qint64 memoryKib(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Lowers the peak resident size (VmHWM) to the current one, so a later peak is this test's own.
// Not under AddressSanitizer: its quarantine keeps freed blocks resident on purpose, so the peak
// there measures the sanitizer, not the client.
bool resetMemoryPeak()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#endif
#endif
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// A token store whose reads wait until the test opens the gate: a call suspended there.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

// Reads (and, when told, writes and removals) wait until the gate opens.
class GatedTokenStore : public TokenStore
{
public:
    Gate gate;
    bool gateWrites = false;
    bool gateRemovals = false;

    QCoro::Task<std::optional<QString>> read() override
    {
        co_await qCoro(&gate, &Gate::opened);
        co_return std::optional<QString>();
    }
    QCoro::Task<bool> write(QString) override
    {
        if (gateWrites)
            co_await qCoro(&gate, &Gate::opened);
        co_return true;
    }
    QCoro::Task<bool> remove() override
    {
        if (gateRemovals)
            co_await qCoro(&gate, &Gate::opened);
        co_return true;
    }
};

// Reads at once, the stored token if any.
class AnsweringTokenStore : public GatedTokenStore
{
public:
    std::optional<QString> token;
    QCoro::Task<std::optional<QString>> read() override
    {
        std::optional<QString> copy = token;
        co_return copy;
    }
};

const QString adaEmail = QStringLiteral("ada@example.com");
const QString adaPassword = QStringLiteral("correct horse +&= é%");

} // namespace

class TestClerkClient : public QObject
{
    Q_OBJECT

private:
    ClerkFapiStandIn standIn;
    QStringList secrets;

    std::unique_ptr<ClerkClient> makeClient(std::shared_ptr<TokenStore> store = std::make_shared<MemoryTokenStore>(),
                                            std::optional<QString> key = std::nullopt)
    {
        auto client = std::make_unique<ClerkClient>();
        if (store)
            client->setTokenStore(std::move(store));
        client->configure(key.value_or(standIn.publishableKey()), false, QStringLiteral("app.vireot.Test"));
        return client;
    }

    QString addAda() { return standIn.addUser({adaEmail, QStringLiteral("ada@work.example")}, adaPassword); }

private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start());
        previousHandler = qInstallMessageHandler(recordMessage);
        QCoro::Qml::registerTypes();
    }

    void init()
    {
        standIn.reset();
        loggedMessages().clear();
        secrets = {adaPassword, QStringLiteral("long enough password"), standIn.publishableKey()};
    }

    void cleanup()
    {
        for (const auto &request : standIn.requests()) {
            const QString token = request.toObject().value(QStringLiteral("authorization")).toString();
            if (!token.isEmpty())
                secrets << token;
        }
        for (const QString &message : std::as_const(loggedMessages()))
            for (const QString &secret : std::as_const(secrets))
                QVERIFY2(!message.contains(secret), qPrintable(QStringLiteral("a secret was logged: ") + message));
    }

    void publishableKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("production");
        QTest::addColumn<QString>("url");

        const auto key = [](const char *host, bool padded = false) {
            return ClerkFapiStandIn::publishableKeyFor(QString::fromLatin1(host), padded);
        };
        QTest::newRow("development, unpadded") << key("precious-eft-87.clerk.accounts.dev") << true << false
                                               << "https://precious-eft-87.clerk.accounts.dev";
        QTest::newRow("development, padded") << key("precious-eft-87.clerk.accounts.dev", true) << true << false
                                             << "https://precious-eft-87.clerk.accounts.dev";
        QTest::newRow("production") << QString(key("clerk.vireot.app")).replace(QStringLiteral("pk_test_"),
                                                                                QStringLiteral("pk_live_"))
                                    << true << true << "https://clerk.vireot.app";
        QTest::newRow("loopback stand-in") << key("127.0.0.1:8123") << true << false << "http://127.0.0.1:8123";
        QTest::newRow("localhost") << key("localhost:9") << true << false << "http://localhost:9";
        QTest::newRow("IPv6 loopback") << key("[::1]:4000") << true << false << "http://[::1]:4000";
        QTest::newRow("another segment after the host") << key("clerk.vireot.app") + "_more" << true << false
                                                        << "https://clerk.vireot.app";
        QTest::newRow("line break after the key") << key("clerk.vireot.app") + "\n" << true << false
                                                  << "https://clerk.vireot.app";
        QTest::newRow("no dollar") << "pk_test_" + QString::fromLatin1(QByteArray("clerk.vireot.app").toBase64())
                                   << false << false << "";
        QTest::newRow("unknown prefix") << QString(key("clerk.vireot.app")).replace(QStringLiteral("pk_test_"),
                                                                                    QStringLiteral("sk_test_"))
                                        << false << false << "";
        QTest::newRow("empty") << "" << false << false << "";
        QTest::newRow("prefix only") << "pk_test_" << false << false << "";
        QTest::newRow("not base64") << "pk_test_@@@@" << false << false << "";
        QTest::newRow("impossible length") << "pk_test_abcde" << false << false << "";
        QTest::newRow("host with a path") << key("evil.example/x") << false << false << "";
        QTest::newRow("host with user info") << key("user@evil.example") << false << false << "";
        QTest::newRow("port out of range") << key("127.0.0.1:99999") << false << false << "";
        QTest::newRow("brackets without an IPv6 address") << key("[:61]:4000") << false << false << "";
        // Decoded hosts are checked whole: a line feed before the "$" is not the end of the host.
        QTest::newRow("host ending in a line feed, live") << "pk_live_MjgKJA" << false << false << "";
        QTest::newRow("host ending in a line feed") << key("clerk.vireot.app\n") << false << false << "";
        QTest::newRow("line feed inside the host") << key("clerk\n.vireot.app") << false << false << "";
        QTest::newRow("tab after the host") << key("clerk.vireot.app\t") << false << false << "";
        QTest::newRow("NUL inside the host") << ClerkFapiStandIn::publishableKeyFor(QStringLiteral("clerk") + QChar(0)
                                                                                    + QStringLiteral(".app"))
                                             << false << false << "";
        QTest::newRow("DEL after the host") << key("clerk.vireot.app\x7f") << false << false << "";
        QTest::newRow("Latin-1 letter in the host") << "pk_test_" + QString::fromLatin1(QByteArray("cl\xe9rk.app$").toBase64())
                                                    << false << false << "";
    }

    void publishableKey()
    {
        QFETCH(QString, key);
        QFETCH(bool, valid);
        QFETCH(bool, production);
        QFETCH(QString, url);

        const auto parsed = parsePublishableKey(key);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(parsed->instanceType == PublishableKey::InstanceType::Production, production);
        QCOMPARE(parsed->frontendApiUrl().toString(), url);
    }

    void formBodyEncodesEveryReservedCharacter()
    {
        QCOMPARE(formUrlEncoded({{QStringLiteral("password"), QStringLiteral("p+a&s=s w%rd é")},
                                 {QStringLiteral("strategy"), QStringLiteral("password")}}),
                 QByteArray("password=p%2Ba%26s%3Ds%20w%25rd%20%C3%A9&strategy=password"));
    }

    void signInMakesTheUserCurrent()
    {
        addAda();
        auto client = makeClient();
        QVERIFY(client->publishableKey() == standIn.publishableKey());
        QVERIFY(await(client->load()).ok());
        QVERIFY(!client->session());

        QSignalSpy sessionChanged(client.get(), &ClerkClient::sessionChanged);
        const auto signIn = await(client->signIn(adaEmail, adaPassword));
        QVERIFY2(signIn.ok(), qPrintable(signIn.errorDescription()));
        QCOMPARE(signIn.value().status, QStringLiteral("complete"));
        QCOMPARE(sessionChanged.count(), 1);
        QVERIFY(client->isSignedIn());
        QCOMPARE(client->session()->id, signIn.value().createdSessionId);
        QCOMPARE(client->session()->user->emailAddresses.size(), 2);
        QCOMPARE(client->userDisplayText(), adaEmail);
        QCOMPARE(client->property("userDisplayText").toString(), adaEmail);
        QCOMPARE(client->property("user").toMap().value(QStringLiteral("emailAddresses")).toList().size(), 2);

        // The token the sign-in answered with is what the next request carries.
        QVERIFY(await(client->load()).ok());
        QVERIFY(client->isSignedIn());

        const QJsonArray requests = standIn.requests();
        QCOMPARE(requests.size(), 3);
        for (const auto &value : requests) {
            const QJsonObject request = value.toObject();
            QCOMPARE(request.value(QStringLiteral("query")).toObject().value(QStringLiteral("_is_native")).toString(),
                     QStringLiteral("1"));
        }
        const QJsonObject first = requests[0].toObject(), signInRequest = requests[1].toObject(),
                          reload = requests[2].toObject();
        QCOMPARE(first.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
        QVERIFY(first.value(QStringLiteral("authorization")).isNull());
        QCOMPARE(signInRequest.value(QStringLiteral("content_type")).toString(),
                 QStringLiteral("application/x-www-form-urlencoded"));
        const QJsonObject form = signInRequest.value(QStringLiteral("form")).toObject();
        QCOMPARE(form.value(QStringLiteral("strategy")).toString(), QStringLiteral("password"));
        QCOMPARE(form.value(QStringLiteral("identifier")).toString(), adaEmail);
        QCOMPARE(form.value(QStringLiteral("password")).toString(), adaPassword);
        const QString token = reload.value(QStringLiteral("authorization")).toString();
        QVERIFY(!token.isEmpty());
        QVERIFY(!token.startsWith(QStringLiteral("Bearer")));
    }

    void signInFailureDescribesTheProblem_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("description");
        QTest::newRow("wrong password") << adaEmail << "wrong" << "Password is incorrect. Try again, or use another method.";
        QTest::newRow("unknown identifier") << "bob@example.com" << adaPassword << "Couldn't find your account.";
    }

    void signInFailureDescribesTheProblem()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, password);
        QFETCH(QString, description);
        addAda();
        auto client = makeClient();
        const auto result = await(client->signIn(identifier, password));
        QVERIFY(!result.ok());
        QCOMPARE(result.errorDescription(), description);
        QCOMPARE(result.error().httpStatus, 422);
        QVERIFY(!client->session());
    }

    void signUpThenPrepareThenVerify()
    {
        const QString email = QStringLiteral("new@example.com"), password = QStringLiteral("long enough password");
        auto client = makeClient();
        const auto created = await(client->signUp(email, password));
        QVERIFY2(created.ok(), qPrintable(created.errorDescription()));
        QCOMPARE(created.value().status, QStringLiteral("missing_requirements"));
        QCOMPARE(created.value().emailAddress, email);
        QCOMPARE(created.value().unverifiedFields, QStringList{QStringLiteral("email_address")});

        const auto prepared = await(client->prepareVerification(created.value().id));
        QVERIFY2(prepared.ok(), qPrintable(prepared.errorDescription()));
        QCOMPARE(prepared.value().emailVerificationStatus, QStringLiteral("unverified"));
        QCOMPARE(prepared.value().emailVerificationStrategy, QStringLiteral("email_code"));
        const QJsonObject prepare = standIn.requests().last().toObject();
        QCOMPARE(prepare.value(QStringLiteral("path")).toString(),
                 QStringLiteral("/v1/client/sign_ups/%1/prepare_verification").arg(created.value().id));
        QCOMPARE(prepare.value(QStringLiteral("form")).toObject().value(QStringLiteral("strategy")).toString(),
                 QStringLiteral("email_code"));
        QVERIFY(!client->isSignedIn());

        const auto wrong = await(client->attemptVerification(created.value().id, QStringLiteral("000000")));
        QCOMPARE(wrong.errorDescription(), QStringLiteral("Incorrect code"));
        const auto verified = await(client->attemptVerification(created.value().id, QStringLiteral("424242")));
        QVERIFY2(verified.ok(), qPrintable(verified.errorDescription()));
        QCOMPARE(verified.value().status, QStringLiteral("complete"));
        QVERIFY(client->isSignedIn());
        QCOMPARE(client->userDisplayText(), email);

        const auto taken = await(client->signUp(email, password));
        QCOMPARE(taken.errorDescription(), QStringLiteral("That email address is taken. Please try another."));
    }

    void restartRestoresTheSession()
    {
        const QString userId = addAda();
        auto store = std::make_shared<MemoryTokenStore>();
        {
            auto first = makeClient(store);
            QVERIFY(await(first->signIn(adaEmail, adaPassword)).ok());
        }
        QVERIFY(store->token.has_value());

        auto second = makeClient(store);
        QVERIFY(!second->session());
        QVERIFY(await(second->load()).ok());
        QVERIFY(second->isSignedIn());
        QCOMPARE(second->session()->user->id, userId);
        QCOMPARE(standIn.requests().last().toObject().value(QStringLiteral("authorization")).toString(), *store->token);
    }

    void signOutClearsTheSession()
    {
        addAda();
        auto store = std::make_shared<MemoryTokenStore>();
        auto client = makeClient(store);
        QVERIFY(await(client->signIn(adaEmail, adaPassword)).ok());

        QSignalSpy sessionChanged(client.get(), &ClerkClient::sessionChanged);
        const auto signedOut = await(client->signOut());
        QVERIFY2(signedOut.ok(), qPrintable(signedOut.errorDescription()));
        QCOMPARE(sessionChanged.count(), 1);
        QVERIFY(!client->session());
        QVERIFY(!client->property("session").isValid());
        QCOMPARE(standIn.requests().last().toObject().value(QStringLiteral("method")).toString(), QStringLiteral("DELETE"));

        auto restarted = makeClient(store);
        QVERIFY(await(restarted->load()).ok());
        QVERIFY(!restarted->session());
        // the same client signs in again
        QVERIFY(await(restarted->signIn(adaEmail, adaPassword)).ok());
        QVERIFY(restarted->isSignedIn());
    }

    void aStaleTokenStartsANewClient()
    {
        addAda();
        auto store = std::make_shared<MemoryTokenStore>();
        store->token = QStringLiteral("stale-token");
        auto client = makeClient(store);
        const auto loaded = await(client->load());
        QVERIFY2(loaded.ok(), qPrintable(loaded.errorDescription()));
        QVERIFY(!client->session());
        QVERIFY(!store->token.has_value());
        QVERIFY(await(client->signIn(adaEmail, adaPassword)).ok());
        QVERIFY(client->isSignedIn());
        QVERIFY(store->token.has_value());
    }

    void failuresAreDescribed_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("recovers");
        QTest::newRow("server down") << "down" << "Connection refused" << false;
        QTest::newRow("malformed key") << "key" << "Publishable key not valid" << false;
        QTest::newRow("missing key") << "no key" << "Publishable key is missing." << false;
        QTest::newRow("429 with Clerk errors") << "429" << "Too many requests. Please try again later." << true;
        QTest::newRow("429 without a body") << "429 bare" << "The authentication service answered HTTP 429 Too Many Requests"
                                            << true;
        QTest::newRow("error with message only") << "message only" << "Something went wrong" << true;
        QTest::newRow("body not JSON") << "html" << "The authentication service sent an answer that is not JSON."
                                       << true;
    }

    void failuresAreDescribed()
    {
        QFETCH(QString, fault);
        QFETCH(QString, description);
        QFETCH(bool, recovers);

        std::optional<QString> key;
        if (fault == QLatin1String("down")) {
            QTcpServer probe; // a port nobody listens on any more
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            key = ClerkFapiStandIn::publishableKeyFor(QStringLiteral("127.0.0.1:%1").arg(probe.serverPort()));
        } else if (fault == QLatin1String("key")) {
            key = QStringLiteral("pk_test_bm90IGEga2V5");
        } else if (fault == QLatin1String("no key")) {
            key = QString();
        } else if (fault == QLatin1String("429")) {
            standIn.fault(429, R"({"errors":[{"code":"too_many_requests","message":"Too many requests",)"
                               R"("long_message":"Too many requests. Please try again later."}]})");
        } else if (fault == QLatin1String("429 bare")) {
            standIn.fault(429, "");
        } else if (fault == QLatin1String("message only")) {
            standIn.fault(500, R"({"errors":[{"code":"internal","message":"Something went wrong"}]})");
        } else if (fault == QLatin1String("html")) {
            standIn.fault(200, "<html><body>gateway</body></html>", "text/html");
        }

        auto client = makeClient(std::make_shared<MemoryTokenStore>(), key);
        QSignalSpy sessionChanged(client.get(), &ClerkClient::sessionChanged);
        const auto loaded = await(client->load());
        QVERIFY(!loaded.ok());
        QVERIFY2(loaded.errorDescription().startsWith(description), qPrintable(loaded.errorDescription()));
        QVERIFY(!client->session());
        QVERIFY(!client->isLoaded());
        QCOMPARE(sessionChanged.count(), 0);
        if (fault == QLatin1String("key") || fault == QLatin1String("no key"))
            QVERIFY(standIn.requests().isEmpty());
        QCOMPARE(await(client->load()).ok(), recovers);
    }

    // Hostile or broken answers: each call ends as stated within its deadline, with its memory
    // bounded far below the 5 MiB answer, and the session and the stored token as stated.
    void faultsEndAsStated_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("error");  // how the call fails; empty: it succeeds
        QTest::addColumn<bool>("signedIn");  // afterwards
        QTest::addColumn<QString>("token");  // the stored token afterwards: kept, dropped or any

        const int normal = int(ClerkClient::defaultCallTimeout.count());
        QTest::newRow("one byte every half second") << "drip" << 2000
                                                    << "The authentication service did not answer in time." << true
                                                    << "kept";
        QTest::newRow("5 MiB answer") << "5 MiB" << normal
                                      << "The authentication service sent an answer larger than 1 MiB." << true
                                      << "kept";
        QTest::newRow("2xx cut short") << "cut" << normal << "Connection closed" << true << "kept";
        QTest::newRow("sign-in needs a second factor")
            << "second factor" << normal << "This account uses two-step verification, which Vireot cannot complete yet."
            << false << "any";
        QTest::newRow("401 with Clerk's error document: a new client") << "401 clerk" << normal << "" << false
                                                                         << "dropped";
        QTest::newRow("401 from a proxy keeps the token")
            << "401 proxy" << normal << "The authentication service answered HTTP 401" << true << "kept";
        QTest::newRow("start-up load answered after a sign-in") << "late load" << normal << "" << true << "any";
    }

    void faultsEndAsStated()
    {
        QFETCH(QString, fault);
        QFETCH(int, timeoutMs);
        QFETCH(QString, error);
        QFETCH(bool, signedIn);
        QFETCH(QString, token);

        const QString userId = addAda();
        standIn.addUser({QStringLiteral("two@example.com")}, adaPassword, true);
        auto store = std::make_shared<MemoryTokenStore>();
        const bool startsSignedIn = fault != QLatin1String("second factor") && fault != QLatin1String("late load");
        if (startsSignedIn)
            store->token = standIn.signedInClientToken(userId); // from an earlier run
        auto client = makeClient(store);
        client->setCallTimeout(std::chrono::milliseconds(timeoutMs));
        if (startsSignedIn) {
            QVERIFY(await(client->load()).ok());
            QVERIFY(client->isSignedIn());
        }
        const std::optional<QString> tokenBefore = store->token;

        const bool peakReset = resetMemoryPeak();
        const qint64 residentBefore = memoryKib("VmRSS");
        QElapsedTimer clock;
        clock.start();

        const QByteArray noClient = R"({"response":null,"client":null})";
        QString description;
        if (fault == QLatin1String("drip")) {
            standIn.fault(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QString::fromUtf8(noClient)},
                                      {QStringLiteral("drip"), 0.5}});
        } else if (fault == QLatin1String("5 MiB")) {
            standIn.fault(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("size"), 5 * 1024 * 1024},
                                      {QStringLiteral("chunked"), true}});
        } else if (fault == QLatin1String("cut")) {
            standIn.fault(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QString::fromUtf8(noClient)},
                                      {QStringLiteral("cut"), true}});
        } else if (fault == QLatin1String("401 clerk")) {
            standIn.fault(401, R"({"errors":[{"code":"authentication_invalid","message":"Invalid authentication",)"
                               R"("long_message":"The client token is not valid."}],"clerk_trace_id":"0"})");
        } else if (fault == QLatin1String("401 proxy")) {
            standIn.fault(401, "<html><body>401 Authorization Required</body></html>", "text/html");
        }

        if (fault == QLatin1String("second factor")) {
            description = await(client->signIn(QStringLiteral("two@example.com"), adaPassword)).errorDescription();
        } else if (fault == QLatin1String("late load")) {
            standIn.fault(QJsonObject{{QStringLiteral("hold"), true}});
            auto lateLoad = client->load(); // runs up to its request
            QTRY_COMPARE(standIn.requests().size(), 1);
            const auto signIn = await(client->signIn(adaEmail, adaPassword));
            QVERIFY2(signIn.ok(), qPrintable(signIn.errorDescription()));
            QVERIFY(client->isSignedIn());
            standIn.release(); // the load's signed-out answer arrives now
            description = await(std::move(lateLoad)).errorDescription();
            QVERIFY(client->isLoaded());
        } else {
            description = await(client->load()).errorDescription();
        }

        QVERIFY2(clock.elapsed() < timeoutMs + 10'000, qPrintable(QString::number(clock.elapsed())));
        if (peakReset && residentBefore > 0) {
            const qint64 growthKib = memoryKib("VmHWM") - residentBefore;
            QVERIFY2(growthKib < 3 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(growthKib)));
        }
        if (error.isEmpty())
            QVERIFY2(description.isEmpty(), qPrintable(description));
        else
            QVERIFY2(description.startsWith(error), qPrintable(description));
        QCOMPARE(client->isSignedIn(), signedIn);
        if (token == QLatin1String("kept"))
            QCOMPARE(store->token, tokenBefore);
        else if (token == QLatin1String("dropped"))
            QVERIFY(!store->token);
        if (signedIn)
            QVERIFY(store->token && !store->token->isEmpty());
    }

    // The client goes away while a call is suspended: the call ends with an error and never
    // touches it again (the sanitizer build would report a use after free).
    void destroyingTheClientMidCallIsSafe_data()
    {
        QTest::addColumn<bool>("inTokenStore");
        QTest::newRow("waiting for the answer") << false;
        QTest::newRow("reading the stored token") << true;
    }

    void destroyingTheClientMidCallIsSafe()
    {
        QFETCH(bool, inTokenStore);
        addAda();
        const auto gated = std::make_shared<GatedTokenStore>();
        auto client = makeClient(inTokenStore ? std::shared_ptr<TokenStore>(gated) : std::make_shared<MemoryTokenStore>());
        if (!inTokenStore)
            standIn.fault(QJsonObject{{QStringLiteral("hold"), true}});

        auto call = client->signIn(adaEmail, adaPassword);
        if (!inTokenStore)
            QTRY_COMPARE(standIn.requests().size(), 1);
        client.reset();
        if (inTokenStore)
            emit gated->gate.opened();
        else
            standIn.release();
        QCOMPARE(await(std::move(call)).errorDescription(), QStringLiteral("The sign-in client was closed."));
    }

    // A keyring that never answers (locked, its prompt left open): the call ends at its deadline
    // saying so, and the store's late answer changes nothing, also once the client is gone.
    void silentKeyringEndsTheCallAtItsDeadline_data()
    {
        QTest::addColumn<QString>("silent");
        QTest::addColumn<bool>("clientGoesFirst");
        QTest::newRow("reading the token") << u"read"_qs << false;
        QTest::newRow("storing the new token") << u"write"_qs << false;
        QTest::newRow("removing a token the service no longer knows") << u"remove"_qs << false;
        QTest::newRow("reading, client gone before the answer") << u"read"_qs << true;
        QTest::newRow("storing, client gone before the answer") << u"write"_qs << true;
    }
    void silentKeyringEndsTheCallAtItsDeadline()
    {
        QFETCH(QString, silent);
        QFETCH(bool, clientGoesFirst);
        addAda();
        std::shared_ptr<GatedTokenStore> store;
        if (silent == u"read") {
            store = std::make_shared<GatedTokenStore>();
        } else {
            auto answering = std::make_shared<AnsweringTokenStore>();
            answering->gateWrites = silent == u"write";
            answering->gateRemovals = silent == u"remove";
            if (silent == u"remove")
                answering->token = u"token-the-service-never-issued"_qs; // answered with a 401 document
            store = answering;
        }
        auto client = makeClient(store);
        client->setCallTimeout(std::chrono::milliseconds(300));
        // A stored token the service does not know is removed when the client loads.
        const QString error = silent == u"remove" ? await(client->load()).errorDescription()
                                                  : await(client->signIn(adaEmail, adaPassword)).errorDescription();
        QCOMPARE(error,
                 u"The keyring did not answer in time; it may be locked and waiting for its password."_qs);

        if (clientGoesFirst)
            client.reset();
        emit store->gate.opened(); // the late answer
        QCoreApplication::processEvents();
        if (!client)
            return;
        // With the keyring answering again, the next call goes through.
        client->setTokenStore(std::make_shared<AnsweringTokenStore>());
        client->setCallTimeout(ClerkClient::defaultCallTimeout);
        QVERIFY(await(client->signIn(adaEmail, adaPassword)).ok());
        QVERIFY(client->isSignedIn());
    }

    void keyringOutOfReachKeepsTheTokenForThisRun()
    {
        // This test runs without a session bus, so the keyring cannot be reached.
        addAda();
        auto client = makeClient(nullptr);
        QVERIFY(await(client->load()).ok());
        QVERIFY(await(client->signIn(adaEmail, adaPassword)).ok());
        QVERIFY(await(client->load()).ok());
        QVERIFY(client->isSignedIn());
    }

    void qmlGetsTheOutcome_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("secondFactor");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("right password") << adaPassword << false << true << "";
        QTest::newRow("wrong password") << "wrong" << false << false
                                        << "Password is incorrect. Try again, or use another method.";
        // The panel shows "Sign in failed: " followed by this.
        QTest::newRow("account with two-step verification")
            << adaPassword << true << false
            << "This account uses two-step verification, which Vireot cannot complete yet.";
    }

    void qmlGetsTheOutcome()
    {
        QFETCH(QString, password);
        QFETCH(bool, secondFactor);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        standIn.addUser({adaEmail}, adaPassword, secondFactor);
        auto client = makeClient();

        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("clerk"), client.get());
        engine.rootContext()->setContextProperty(QStringLiteral("password"), password);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            QtObject {
                property var outcome
                property string shown: clerk.userDisplayText
                Component.onCompleted: clerk.signInWithPassword("ada@example.com", password)
                                           .then(function(result) { outcome = result })
            })",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QTRY_VERIFY(object->property("outcome").isValid());
        const QVariantMap outcome = object->property("outcome").toMap();
        QCOMPARE(outcome.value(QStringLiteral("ok")).toBool(), ok);
        QCOMPARE(outcome.value(QStringLiteral("error")).toString(), error);
        QCOMPARE(object->property("shown").toString(), ok ? adaEmail : QString());
    }
};

QTEST_GUILESS_MAIN(TestClerkClient)
#include "tst_clerkclient.moc"
