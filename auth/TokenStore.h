#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace auth {

// Where the Frontend API client token lives between runs.
class TokenStore
{
public:
    virtual ~TokenStore() = default;
    // The stored token; nothing when none is stored or the store cannot be reached.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // False when the store cannot be reached; the client then keeps the token for this run only.
    virtual QCoro::Task<bool> write(QString token) = 0;
    virtual QCoro::Task<bool> remove() = 0;
};

// Keeps the token in memory; shared between client instances it stands for a store that
// survives a restart.
class MemoryTokenStore : public TokenStore
{
public:
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<bool> write(QString token) override;
    QCoro::Task<bool> remove() override;

    std::optional<QString> token;
};

// The keyring jobs of every KeychainTokenStore still running. The application lets them finish
// before it quits, so that a token being stored or removed is never cut off halfway.
class KeychainActivity : public QObject
{
    Q_OBJECT

public:
    static KeychainActivity &instance();
    int runningJobs() const { return m_running; }

signals:
    void allJobsFinished();

private:
    friend class KeychainJobCount;
    int m_running = 0;
};

// The desktop keyring (Secret Service) through QtKeychain: one secret under `service`, `key`.
class KeychainTokenStore : public TokenStore
{
public:
    explicit KeychainTokenStore(QString service, QString key = QStringLiteral("clerkDeviceToken"));

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<bool> write(QString token) override;
    QCoro::Task<bool> remove() override;

    const QString &service() const { return m_service; }

private:
    QString m_service;
    QString m_key;
};

} // namespace auth
