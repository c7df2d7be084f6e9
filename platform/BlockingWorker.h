#pragma once

// The threading rule for platform work: the UI thread never waits on the window system or the
// accessibility bus. Every call that may block on the X server, D-Bus/AT-SPI or another process
// runs on a BlockingWorker and is awaited from the main thread; its result, and every state
// change that follows from it (published flags, log lines), lands on the main thread. Objects
// that are not thread-safe (X11WindowInfo, the AT-SPI client) are only ever called from one
// worker, which runs its jobs one at a time in the order they were given. A key handler or a
// slot only starts such work, it never waits for it.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace platform {

// One thread that runs blocking jobs in turn. run() is called from a thread with an event loop
// (the main thread) and resumes the awaiting coroutine there, through that thread's event
// queue: anything the job posted to the main thread before it finished (log lines) arrives
// before the result does.
class BlockingWorker
{
public:
    explicit BlockingWorker(const QString &name);
    // Waits for the job that is running, if any; jobs still queued are dropped.
    ~BlockingWorker();
    BlockingWorker(const BlockingWorker &) = delete;
    BlockingWorker &operator=(const BlockingWorker &) = delete;

    // The worker for everything that asks the window system about windows and applications
    // (the frontmost application, titles, browser addresses over AT-SPI): one per process,
    // because those objects are shared by every view.
    static BlockingWorker &windowSystem();

    // Runs `work` (which must not touch main-thread objects, except EventLogger::log) on this
    // worker and gives its value back on the calling thread. Whatever `work` needs must be
    // captured by value: the caller may be gone when it runs.
    template<typename Work>
    auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work &>>
    {
        using Result = std::invoke_result_t<Work &>;
        static_assert(!std::is_void_v<Result>, "return a value, even a trivial one");
        // Not a coroutine itself: the job goes to the heap here and the coroutine below only
        // holds a shared pointer to it. (GCC 12 destroys captures of a lambda built inside a
        // co_await expression twice.)
        auto job = std::make_shared<Job<Result>>();
        job->work = std::move(work);
        return awaitJob(std::move(job));
    }

private:
    template<typename Result>
    struct Job
    {
        std::function<Result()> work;
        std::optional<Result> result;
    };

    template<typename Result>
    QCoro::Task<Result> awaitJob(std::shared_ptr<Job<Result>> job)
    {
        Finished finished(this, [job] {
            job->result.emplace(job->work());
            // Whatever the work captured is released here, on the worker, before the awaiting
            // coroutine resumes: nothing of it is destroyed on two threads at once.
            job->work = nullptr;
        });
        co_await std::move(finished);
        co_return std::move(*job->result);
    }

    // Suspends the awaiting coroutine until the job has run on the worker.
    class Finished
    {
    public:
        Finished(BlockingWorker *worker, std::function<void()> job)
            : m_worker(worker), m_job(std::move(job)), m_resumer(new QObject)
        {
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting);
        void await_resume() const noexcept {}

    private:
        BlockingWorker *m_worker;
        std::function<void()> m_job;
        // The resumption is queued to this object, on the awaiting thread. It is deleted later,
        // not with the awaiter: the awaiter ends inside the resumption, which is this object's
        // own event, and Qt still uses the object after the call.
        struct DeleteLater
        {
            void operator()(QObject *object) const { object->deleteLater(); }
        };
        std::unique_ptr<QObject, DeleteLater> m_resumer;
    };

    QThreadPool m_pool;
};

} // namespace platform
