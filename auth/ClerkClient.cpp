#include "auth/ClerkClient.h"

#include "auth/AttemptStatus.h"
#include "net/BoundedReply.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <limits>

namespace auth {

namespace {

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

QString errorDescriptionFrom(const QJsonObject &body)
{
    const QJsonArray errors = body.value(QLatin1String("errors")).toArray();
    if (errors.isEmpty())
        return {};
    const QJsonObject first = errors.first().toObject();
    const QString longMessage = first.value(QLatin1String("long_message")).toString();
    return longMessage.isEmpty() ? first.value(QLatin1String("message")).toString() : longMessage;
}

QString errorCodeFrom(const QJsonObject &body)
{
    return body.value(QLatin1String("errors")).toArray().first().toObject().value(QLatin1String("code")).toString();
}

// The service's own error document: {"errors": [{"code", "message", ...}, ...], ...}.
bool isClerkErrorDocument(const QJsonDocument &document)
{
    const QJsonValue errors = document.object().value(QLatin1String("errors"));
    if (!errors.isArray() || errors.toArray().isEmpty())
        return false;
    for (const QJsonValue &error : errors.toArray()) {
        if (!error[QLatin1String("code")].isString() || !error[QLatin1String("message")].isString())
            return false;
    }
    return true;
}

ClerkError closedError()
{
    return ClerkError(QStringLiteral("The sign-in client was closed."));
}

ClerkError timedOutError()
{
    return ClerkError(QStringLiteral("The authentication service did not answer in time."));
}

ClerkError keyringSilentError()
{
    return ClerkError(QStringLiteral("The keyring did not answer in time; it may be locked and waiting for its password."));
}

// The store's answer, or nothing when it has not come by the deadline. A keyring job cannot be
// called off (a locked keyring may keep its prompt open for good), so the store's task runs on
// after that and its answer, should it come, is dropped: it touches nothing of the caller's.
template <typename T>
QCoro::Task<std::optional<T>> answerBy(QCoro::Task<T> task, QDeadlineTimer deadline)
{
    struct Race
    {
        std::optional<T> answer;
        bool over = false;
        QTimer timer; // fires at the deadline, or at once when the answer came first
    };
    const auto race = std::make_shared<Race>();
    race->timer.setSingleShot(true);
    race->timer.setTimerType(Qt::PreciseTimer);
    // Follows the task to its end, however late; the race it reports to lives as long as it does.
    [](QCoro::Task<T> task, std::shared_ptr<Race> race) -> QCoro::Task<> {
        T answer = co_await std::move(task);
        if (race->over)
            co_return;
        race->answer = std::move(answer);
        race->timer.start(0);
    }(std::move(task), race);
    if (!race->answer) {
        const qint64 left = deadline.isForever() ? std::numeric_limits<int>::max() : deadline.remainingTime();
        race->timer.start(int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max())));
    }
    co_await race->timer;
    race->over = true;
    co_return std::move(race->answer);
}

QVariantMap outcome(const ClerkError *error)
{
    return {{QStringLiteral("ok"), error == nullptr},
            {QStringLiteral("error"), error ? error->description : QString()}};
}

template <typename T>
QVariantMap outcome(const ClerkResult<T> &result)
{
    return outcome(result.ok() ? nullptr : &result.error());
}

QVariantMap outcome(const ClerkResult<SignUp> &result)
{
    QVariantMap map = outcome(result.ok() ? nullptr : &result.error());
    if (result.ok()) {
        map.insert(QStringLiteral("signUpId"), result.value().id);
        map.insert(QStringLiteral("status"), result.value().status);
    }
    return map;
}

} // namespace

ClerkClient::ClerkClient(QObject *parent)
    : QObject(parent)
    , m_network(std::make_shared<QNetworkAccessManager>())
{
    // A redirect to another origin would carry the client token there.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

ClerkClient::~ClerkClient() = default;

ClerkClient &ClerkClient::shared()
{
    static ClerkClient *instance = new ClerkClient; // lives as long as the process
    return *instance;
}

void ClerkClient::configure(const QString &publishableKey, bool debugMode, const QString &keychainService)
{
    m_publishableKey = publishableKey;
    m_key = parsePublishableKey(publishableKey);
    m_debugMode = debugMode;
    if (!m_tokenStore)
        m_tokenStore = std::make_shared<KeychainTokenStore>(keychainService);
    m_configured = true;
}

void ClerkClient::setTokenStore(std::shared_ptr<TokenStore> store)
{
    m_tokenStore = std::move(store);
    m_tokenLoaded = false;
    m_token.clear();
}

QString ClerkClient::userDisplayText() const
{
    return isSignedIn() ? m_session->user->displayText() : QString();
}

QVariant ClerkClient::sessionValue() const
{
    return m_session ? QVariant(m_session->toVariant()) : QVariant();
}

QVariant ClerkClient::userValue() const
{
    return isSignedIn() ? QVariant(m_session->user->toVariant()) : QVariant();
}

std::optional<QString> ClerkClient::configurationProblem() const
{
    if (!m_configured)
        return QStringLiteral("Clerk is not configured.");
    if (m_publishableKey.isEmpty())
        return QStringLiteral("Publishable key is missing.");
    if (!m_key)
        return QStringLiteral("Publishable key not valid: expected pk_test_ or pk_live_ followed by the "
                              "base64-encoded Frontend API host.");
    return std::nullopt;
}

QCoro::Task<bool> ClerkClient::loadStoredToken(QDeadlineTimer deadline)
{
    if (m_tokenLoaded || !m_tokenStore)
        co_return true;
    const QPointer<ClerkClient> self(this);
    const std::shared_ptr<TokenStore> store = m_tokenStore;
    const auto stored = co_await answerBy(store->read(), deadline);
    if (!stored)
        co_return false; // read again by the next call
    if (self && !m_tokenLoaded) { // a response may have brought a token meanwhile
        m_token = stored->value_or(QString());
        m_tokenLoaded = true;
    }
    co_return true;
}

QCoro::Task<bool> ClerkClient::adoptToken(QString token, QDeadlineTimer deadline)
{
    m_tokenLoaded = true;
    if (token == m_token)
        co_return true;
    m_token = token;
    if (const std::shared_ptr<TokenStore> store = m_tokenStore)
        co_return (co_await answerBy(store->write(std::move(token)), deadline)).has_value();
    co_return true;
}

QCoro::Task<bool> ClerkClient::forgetToken(QDeadlineTimer deadline)
{
    m_token.clear();
    m_tokenLoaded = true;
    applyClient(std::nullopt);
    if (const std::shared_ptr<TokenStore> store = m_tokenStore)
        co_return (co_await answerBy(store->remove(), deadline)).has_value();
    co_return true;
}

bool ClerkClient::mayApply(quint64 call)
{
    if (call < m_latestApplied)
        return false;
    m_latestApplied = call;
    return true;
}

QCoro::Task<ClerkResult<QJsonObject>> ClerkClient::send(Method method, QString path, FormFields fields,
                                                        bool answerIsClient)
{
    if (const auto problem = configurationProblem())
        co_return ClerkError(*problem);
    // Everything used after a suspension is either a copy or reached through the guard.
    const QPointer<ClerkClient> self(this);
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    const QUrl base = m_key->frontendApiUrl();
    const quint64 call = ++m_callsStarted;
    const QDeadlineTimer deadline(m_callTimeout, Qt::PreciseTimer);

    const bool storeAnswered = co_await loadStoredToken(deadline);
    if (!self)
        co_return closedError();
    if (!storeAnswered)
        co_return keyringSilentError();

    for (int attempt = 0;; ++attempt) {
        if (deadline.hasExpired())
            co_return timedOutError();
        QUrl url = base;
        url.setPath(path);
        url.setQuery(QUrlQuery{{QStringLiteral("_is_native"), QStringLiteral("1")}});

        QNetworkRequest request(url);
        request.setRawHeader("Accept", "application/json");
        const bool sentToken = !m_token.isEmpty();
        if (sentToken)
            request.setRawHeader("Authorization", m_token.toUtf8());
        QByteArray body;
        if (method == Method::Post) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
            body = formUrlEncoded(fields);
        }

        QNetworkReply *sent = nullptr;
        switch (method) {
        case Method::Get: sent = network->get(request); break;
        case Method::Post: sent = network->post(request, body); break;
        case Method::Delete: sent = network->deleteResource(request); break;
        }
        const std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);
        net::BoundedReply transfer(reply.get(), maxResponseBytes, std::chrono::milliseconds(deadline.remainingTime()),
                                   net::BoundedReply::Bodies::OfEveryStatus);
        if (!transfer.isFinished())
            co_await qCoro(&transfer, &net::BoundedReply::finished);
        if (!self)
            co_return closedError();

        switch (transfer.outcome()) {
        case net::BoundedReply::Outcome::Body:
            break;
        case net::BoundedReply::Outcome::TimedOut:
            co_return timedOutError();
        case net::BoundedReply::Outcome::TooLarge:
            co_return ClerkError(QStringLiteral("The authentication service sent an answer larger than 1 MiB."),
                                 transfer.status());
        case net::BoundedReply::Outcome::Status:
        case net::BoundedReply::Outcome::TransportError:
        case net::BoundedReply::Outcome::Pending:
            co_return ClerkError(transfer.errorString());
        }

        const int status = transfer.status();
        const QJsonDocument document = QJsonDocument::fromJson(transfer.body());
        const bool success = status >= 200 && status < 300;

        // The service no longer knows our client: start over as a new client once. Only the
        // service's own error document says so; a 401 from anything in between (a proxy, a
        // captive portal) leaves the token alone.
        if (status == 401 && sentToken && attempt == 0 && isClerkErrorDocument(document) && mayApply(call)) {
            const bool forgotten = co_await forgetToken(deadline);
            if (!self)
                co_return closedError();
            if (!forgotten)
                co_return keyringSilentError();
            continue;
        }

        if (success && !document.isObject())
            co_return ClerkError(QStringLiteral("The authentication service sent an answer that is not JSON."), status);

        // A later call's answer may already have been applied; this older one must not undo it.
        const QByteArray token = reply->rawHeader("Authorization");
        const QJsonObject object = document.object();
        QJsonValue client = object.value(QLatin1String("client"));
        if (answerIsClient && !object.contains(QLatin1String("client")))
            client = object.value(QLatin1String("response")); // older answers carry it as "response" only
        const bool bringsClient = success && (client.isObject() || client.isNull());
        if ((bringsClient || !token.isEmpty()) && mayApply(call)) {
            if (bringsClient)
                applyClient(client.isObject() ? std::optional(Client::fromJson(client.toObject())) : std::nullopt);
            if (!token.isEmpty()) {
                const bool kept = co_await adoptToken(QString::fromUtf8(token), deadline);
                if (!self)
                    co_return closedError();
                if (!kept)
                    co_return keyringSilentError();
            }
        }
        if (success)
            co_return object;

        const QString description = errorDescriptionFrom(object);
        if (!description.isEmpty())
            co_return ClerkError(description, status, errorCodeFrom(object));
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        co_return ClerkError(
            QStringLiteral("The authentication service answered HTTP %1 %2").arg(status).arg(reason).trimmed(), status);
    }
}

void ClerkClient::applyClient(std::optional<Client> client)
{
    m_client = std::move(client);
    std::optional<Session> session = m_client ? m_client->currentSession() : std::nullopt;
    if (session == m_session)
        return;
    m_session = std::move(session);
    emit sessionChanged();
}

QCoro::Task<ClerkResult<>> ClerkClient::load()
{
    const QPointer<ClerkClient> self(this);
    const auto answer = co_await send(Method::Get, QStringLiteral("/v1/client"), {}, true);
    if (!answer)
        co_return answer.error();
    if (!self)
        co_return closedError();
    if (!m_isLoaded) {
        m_isLoaded = true;
        emit isLoadedChanged();
    }
    co_return Done{};
}

QCoro::Task<ClerkResult<SignIn>> ClerkClient::signIn(QString identifier, QString password)
{
    const FormFields fields{{QStringLiteral("strategy"), QStringLiteral("password")},
                            {QStringLiteral("identifier"), identifier},
                            {QStringLiteral("password"), password}};
    const auto answer = co_await send(Method::Post, QStringLiteral("/v1/client/sign_ins"), fields);
    if (!answer)
        co_return answer.error();
    SignIn attempt = SignIn::fromJson(answer.value().value(QLatin1String("response")).toObject());
    if (const auto reason = unfinishedSignInReason(attempt.status))
        co_return ClerkError(*reason, 200, attempt.status);
    co_return attempt;
}

QCoro::Task<ClerkResult<SignUp>> ClerkClient::signUp(QString emailAddress, QString password)
{
    const FormFields fields{{QStringLiteral("email_address"), emailAddress}, {QStringLiteral("password"), password}};
    const QString path = QStringLiteral("/v1/client/sign_ups");
    const auto answer = co_await send(Method::Post, path, fields);
    if (!answer)
        co_return answer.error();
    co_return SignUp::fromJson(answer.value().value(QLatin1String("response")).toObject());
}

QCoro::Task<ClerkResult<SignUp>> ClerkClient::prepareVerification(QString signUpId, QString strategy)
{
    const QString path = QStringLiteral("/v1/client/sign_ups/%1/prepare_verification")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(signUpId)));
    const FormFields fields{{QStringLiteral("strategy"), strategy}};
    const auto answer = co_await send(Method::Post, path, fields);
    if (!answer)
        co_return answer.error();
    co_return SignUp::fromJson(answer.value().value(QLatin1String("response")).toObject());
}

QCoro::Task<ClerkResult<SignUp>> ClerkClient::attemptVerification(QString signUpId, QString code,
                                                                  QString strategy)
{
    const QString path = QStringLiteral("/v1/client/sign_ups/%1/attempt_verification")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(signUpId)));
    const FormFields fields{{QStringLiteral("strategy"), strategy}, {QStringLiteral("code"), code}};
    const auto answer = co_await send(Method::Post, path, fields);
    if (!answer)
        co_return answer.error();
    SignUp signUp = SignUp::fromJson(answer.value().value(QLatin1String("response")).toObject());
    if (const auto reason = unfinishedSignUpReason(signUp.status))
        co_return ClerkError(*reason, 200, signUp.status);
    co_return signUp;
}

QCoro::Task<ClerkResult<>> ClerkClient::signOut()
{
    const QString path = QStringLiteral("/v1/client/sessions");
    const auto answer = co_await send(Method::Delete, path);
    if (!answer)
        co_return answer.error();
    co_return Done{};
}

QCoro::QmlTask ClerkClient::loadClient()
{
    return [](ClerkClient *self) -> QCoro::Task<QVariant> {
        const auto result = co_await self->load();
        co_return outcome(result);
    }(this);
}

QCoro::QmlTask ClerkClient::signInWithPassword(const QString &identifier, const QString &password)
{
    return [](ClerkClient *self, QString identifier, QString password) -> QCoro::Task<QVariant> {
        const auto result = co_await self->signIn(identifier, password);
        co_return outcome(result);
    }(this, identifier, password);
}

QCoro::QmlTask ClerkClient::signUpWithEmailCode(const QString &emailAddress, const QString &password)
{
    return [](ClerkClient *self, QString emailAddress, QString password) -> QCoro::Task<QVariant> {
        const auto created = co_await self->signUp(emailAddress, password);
        if (!created)
            co_return outcome(created);
        const auto result = co_await self->prepareVerification(created.value().id);
        co_return outcome(result);
    }(this, emailAddress, password);
}

QCoro::QmlTask ClerkClient::verifyEmailCode(const QString &signUpId, const QString &code)
{
    return [](ClerkClient *self, QString signUpId, QString code) -> QCoro::Task<QVariant> {
        const auto result = co_await self->attemptVerification(signUpId, code);
        co_return outcome(result);
    }(this, signUpId, code);
}

QCoro::QmlTask ClerkClient::signOutCurrentSession()
{
    return [](ClerkClient *self) -> QCoro::Task<QVariant> {
        const auto result = co_await self->signOut();
        co_return outcome(result);
    }(this);
}

} // namespace auth
