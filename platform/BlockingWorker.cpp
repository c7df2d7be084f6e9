#include "platform/BlockingWorker.h"

#include <QThread>

namespace platform {

BlockingWorker::BlockingWorker(const QString &name)
{
    m_pool.setObjectName(name);
    m_pool.setMaxThreadCount(1);
    // One thread for good: some clients (AT-SPI's) keep per-thread state.
    m_pool.setExpiryTimeout(-1);
}

BlockingWorker::~BlockingWorker()
{
    m_pool.clear();
    m_pool.waitForDone();
}

BlockingWorker &BlockingWorker::windowSystem()
{
    static BlockingWorker worker(QStringLiteral("window system"));
    return worker;
}

void BlockingWorker::Finished::await_suspend(std::coroutine_handle<> awaiting)
{
    m_worker->m_pool.start([job = std::move(m_job), resumer = m_resumer.get(), awaiting]() mutable {
        job();
        job = nullptr; // the job's own captures go before the awaiting side resumes
        QMetaObject::invokeMethod(resumer, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
    });
}

} // namespace platform
