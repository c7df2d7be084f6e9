#pragma once

#include "auth/ClerkResult.h"
#include "auth/ClerkTypes.h"
#include "auth/FormBody.h"
#include "auth/PublishableKey.h"
#include "auth/TokenStore.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QVariant>
#include <qcoro/qcorotask.h>
#include <qcoro/qcoroqmltask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace auth {

// Our client of Clerk's Frontend API for a native application. One shared instance serves the
// whole process (shared()); views observe its current session. Requests carry `_is_native=1` and
// the client token in the Authorization header; a token in a response's Authorization header
// replaces it and is kept in the token store (the keyring under the app id) across restarts.
// Nothing here logs tokens, passwords or keys.
//
// Each call ends within its deadline, also when the keyring does not answer (a locked keyring
// whose prompt is left open: the call then fails saying so), and keeps at most 1 MiB of an
// answer; an answer cut short is a failure whatever its status. Calls may overlap: an answer that
// arrives after a later call's answer has been applied is not applied (its call still returns).
// The client may be destroyed while calls are suspended; they then end with an error without
// touching it.
class ClerkClient : public QObject
{
    Q_OBJECT
    // The current session as {id, status, user}, or undefined when nobody is signed in; the user
    // is {id, emailAddresses: [{id, emailAddress}], displayText, ...}.
    Q_PROPERTY(QVariant session READ sessionValue NOTIFY sessionChanged)
    Q_PROPERTY(QVariant user READ userValue NOTIFY sessionChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionChanged)
    // The user's first email address, or the user's identifier when there is none.
    Q_PROPERTY(QString userDisplayText READ userDisplayText NOTIFY sessionChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)

public:
    static constexpr std::chrono::milliseconds defaultCallTimeout{30'000};
    static constexpr qint64 maxResponseBytes = 1024 * 1024;

    explicit ClerkClient(QObject *parent = nullptr);
    ~ClerkClient() override;

    // The process's instance, the same every time.
    static ClerkClient &shared();

    // Takes the settings and returns at once; never fails. A missing or malformed key makes the
    // requests (and so load()) fail with a description. The token store defaults to the
    // keyring under `keychainService`.
    void configure(const QString &publishableKey, bool debugMode, const QString &keychainService);
    // For tests and special set-ups; call before the first request.
    void setTokenStore(std::shared_ptr<TokenStore> store);
    // How long one call may take, counted from its start: reading the stored token and a retry
    // as a new client spend the same allowance.
    void setCallTimeout(std::chrono::milliseconds timeout) { m_callTimeout = timeout; }
    std::chrono::milliseconds callTimeout() const { return m_callTimeout; }

    // Empty until configured.
    const QString &publishableKey() const { return m_publishableKey; }
    bool debugMode() const { return m_debugMode; }
    const std::optional<Session> &session() const { return m_session; }
    const std::optional<Client> &client() const { return m_client; }
    bool isSignedIn() const { return m_session && m_session->user; }
    QString userDisplayText() const;
    bool isLoaded() const { return m_isLoaded; }

    // GET /v1/client with the stored token: afterwards the client knows whether a session of an
    // earlier run is still valid.
    QCoro::Task<ClerkResult<>> load();
    // POST /v1/client/sign_ins with the password strategy. On a completed sign-in the current
    // session holds the user; an attempt the service leaves unfinished (a second factor, ...) is
    // a failure that says what the account needs.
    QCoro::Task<ClerkResult<SignIn>> signIn(QString identifier, QString password);
    // POST /v1/client/sign_ups with an email address and a password.
    QCoro::Task<ClerkResult<SignUp>> signUp(QString emailAddress, QString password);
    QCoro::Task<ClerkResult<SignUp>> prepareVerification(QString signUpId,
                                                         QString strategy = QStringLiteral("email_code"));
    // Fails, saying why, unless the sign-up is complete afterwards.
    QCoro::Task<ClerkResult<SignUp>> attemptVerification(QString signUpId, QString code,
                                                         QString strategy = QStringLiteral("email_code"));
    // DELETE /v1/client/sessions: ends the current session.
    QCoro::Task<ClerkResult<>> signOut();

    // For QML: each returns a task whose then() receives {ok: bool, error: string} (sign-up and
    // verification also give signUpId and status).
    Q_INVOKABLE QCoro::QmlTask loadClient();
    Q_INVOKABLE QCoro::QmlTask signInWithPassword(const QString &identifier, const QString &password);
    // Creates the sign-up and asks for an email code.
    Q_INVOKABLE QCoro::QmlTask signUpWithEmailCode(const QString &emailAddress, const QString &password);
    Q_INVOKABLE QCoro::QmlTask verifyEmailCode(const QString &signUpId, const QString &code);
    Q_INVOKABLE QCoro::QmlTask signOutCurrentSession();

signals:
    void sessionChanged();
    void isLoadedChanged();

private:
    QVariant sessionValue() const;
    QVariant userValue() const;

    std::optional<QString> configurationProblem() const;
    // Each of these may outlive the client: after every suspension they look at the guard before
    // touching it, and return without doing so once it is gone. Each gives the token store until
    // the call's deadline and is false when it has not answered by then.
    QCoro::Task<bool> loadStoredToken(QDeadlineTimer deadline);
    QCoro::Task<bool> adoptToken(QString token, QDeadlineTimer deadline);
    QCoro::Task<bool> forgetToken(QDeadlineTimer deadline);
    enum class Method { Get, Post, Delete };
    // Coroutine parameters are taken by value: they must outlive every suspension.
    // answerIsClient: the answer's "response" is the client (older answers carry it there only).
    QCoro::Task<ClerkResult<QJsonObject>> send(Method method, QString path, FormFields fields = {},
                                               bool answerIsClient = false);
    // Whether the answer of the call numbered `call` may still change the client's state: no
    // later call's answer has been applied yet. Marks it applied when it may.
    bool mayApply(quint64 call);
    void applyClient(std::optional<Client> client);

    // Shared with the calls in flight, which keep it alive past the client.
    std::shared_ptr<QNetworkAccessManager> m_network;
    std::chrono::milliseconds m_callTimeout = defaultCallTimeout;
    quint64 m_callsStarted = 0;
    quint64 m_latestApplied = 0;
    std::shared_ptr<TokenStore> m_tokenStore;
    QString m_publishableKey;
    std::optional<PublishableKey> m_key;
    bool m_configured = false;
    bool m_debugMode = false;
    QString m_token;
    bool m_tokenLoaded = false;
    std::optional<Client> m_client;
    std::optional<Session> m_session;
    bool m_isLoaded = false;
};

} // namespace auth
