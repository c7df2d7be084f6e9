#include "auth/ClerkClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <qcoro/qcoronetworkreply.h>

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
    , m_network(new QNetworkAccessManager(this))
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

QCoro::Task<> ClerkClient::loadStoredToken()
{
    if (m_tokenLoaded || !m_tokenStore)
        co_return;
    const auto stored = co_await m_tokenStore->read();
    if (!m_tokenLoaded) { // a response may have brought a token meanwhile
        m_token = stored.value_or(QString());
        m_tokenLoaded = true;
    }
}

QCoro::Task<> ClerkClient::adoptToken(QString token)
{
    m_tokenLoaded = true;
    if (token == m_token)
        co_return;
    m_token = token;
    if (m_tokenStore)
        co_await m_tokenStore->write(std::move(token));
}

QCoro::Task<> ClerkClient::forgetToken()
{
    m_token.clear();
    m_tokenLoaded = true;
    applyClient(std::nullopt);
    if (m_tokenStore)
        co_await m_tokenStore->remove();
}

QCoro::Task<ClerkResult<QJsonObject>> ClerkClient::send(Method method, QString path, FormFields fields)
{
    if (const auto problem = configurationProblem())
        co_return ClerkError(*problem);
    co_await loadStoredToken();

    for (int attempt = 0;; ++attempt) {
        QUrl url = m_key->frontendApiUrl();
        url.setPath(path);
        url.setQuery(QUrlQuery{{QStringLiteral("_is_native"), QStringLiteral("1")}});

        QNetworkRequest request(url);
        request.setRawHeader("Accept", "application/json");
        request.setTransferTimeout(30000);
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
        case Method::Get: sent = m_network->get(request); break;
        case Method::Post: sent = m_network->post(request, body); break;
        case Method::Delete: sent = m_network->deleteResource(request); break;
        }
        std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);
        co_await reply.get();

        // The service no longer knows our client: start over as a new client once.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 401 && sentToken && attempt == 0) {
            co_await forgetToken();
            continue;
        }
        auto result = co_await interpret(reply.get());
        co_return result;
    }
}

QCoro::Task<ClerkResult<QJsonObject>> ClerkClient::interpret(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        co_return ClerkError(reply->errorString());

    const QByteArray data = reply->readAll();
    const QByteArray token = reply->rawHeader("Authorization");
    if (!token.isEmpty()) {
        QString received = QString::fromUtf8(token);
        co_await adoptToken(std::move(received));
    }

    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (status >= 200 && status < 300) {
        if (!document.isObject())
            co_return ClerkError(QStringLiteral("The authentication service sent an answer that is not JSON."), status);
        const QJsonObject body = document.object();
        const auto client = body.value(QLatin1String("client"));
        if (client.isObject())
            applyClient(Client::fromJson(client.toObject()));
        else if (client.isNull())
            applyClient(std::nullopt);
        co_return body;
    }

    if (document.isObject()) {
        const QString description = errorDescriptionFrom(document.object());
        if (!description.isEmpty())
            co_return ClerkError(description, status, errorCodeFrom(document.object()));
    }
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    co_return ClerkError(
        QStringLiteral("The authentication service answered HTTP %1 %2").arg(status).arg(reason).trimmed(), status);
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
    const QString path = QStringLiteral("/v1/client");
    const auto answer = co_await send(Method::Get, path);
    if (!answer)
        co_return answer.error();
    // The wrapped client: "client" was applied already; older answers carry it as "response" only.
    if (!answer.value().contains(QLatin1String("client"))) {
        const auto response = answer.value().value(QLatin1String("response"));
        applyClient(response.isObject() ? std::optional(Client::fromJson(response.toObject())) : std::nullopt);
    }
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
    const QString path = QStringLiteral("/v1/client/sign_ins");
    const auto answer = co_await send(Method::Post, path, fields);
    if (!answer)
        co_return answer.error();
    co_return SignIn::fromJson(answer.value().value(QLatin1String("response")).toObject());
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
    co_return SignUp::fromJson(answer.value().value(QLatin1String("response")).toObject());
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
