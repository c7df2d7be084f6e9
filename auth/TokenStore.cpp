#include "auth/TokenStore.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace auth {

QCoro::Task<std::optional<QString>> MemoryTokenStore::read()
{
    // A copy: QCoro's promise moves from an lvalue given to co_return, which would empty the member.
    std::optional<QString> copy = token;
    co_return copy;
}

QCoro::Task<bool> MemoryTokenStore::write(QString value)
{
    token = std::move(value);
    co_return true;
}

QCoro::Task<bool> MemoryTokenStore::remove()
{
    token.reset();
    co_return true;
}

KeychainActivity &KeychainActivity::instance()
{
    static KeychainActivity activity;
    return activity;
}

// Counts one running job for as long as it exists.
class KeychainJobCount
{
public:
    KeychainJobCount() { ++KeychainActivity::instance().m_running; }
    ~KeychainJobCount()
    {
        KeychainActivity &activity = KeychainActivity::instance();
        if (--activity.m_running == 0)
            emit activity.allJobsFinished();
    }
    KeychainJobCount(const KeychainJobCount &) = delete;
    KeychainJobCount &operator=(const KeychainJobCount &) = delete;
};

namespace {

// Jobs are deleted on the next turn of the event loop, never while QtKeychain may still call them.
struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString &service, const QString &key)
{
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<bool> run(QKeychain::Job *job)
{
    const KeychainJobCount running;
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError;
}

} // namespace

KeychainTokenStore::KeychainTokenStore(QString service, QString key)
    : m_service(std::move(service))
    , m_key(std::move(key))
{
}

QCoro::Task<std::optional<QString>> KeychainTokenStore::read()
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_key);
    if (!co_await run(job.get()))
        co_return std::nullopt;
    const QString token = job->textData();
    co_return token.isEmpty() ? std::nullopt : std::optional(token);
}

QCoro::Task<bool> KeychainTokenStore::write(QString token)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, m_key);
    job->setTextData(token);
    co_return co_await run(job.get());
}

QCoro::Task<bool> KeychainTokenStore::remove()
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, m_key);
    const bool ok = co_await run(job.get());
    co_return ok || job->error() == QKeychain::EntryNotFound;
}

} // namespace auth
