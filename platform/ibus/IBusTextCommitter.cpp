#include "platform/ibus/IBusTextCommitter.h"

#include "platform/ibus/IBusEngineService.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace platform::ibus {

IBusTextCommitter::IBusTextCommitter(std::shared_ptr<IBusEngineService> service)
    : m_service(std::move(service))
{
}

bool IBusTextCommitter::servesWindow(quint64) const
{
    return m_service->state().connected;
}

QCoro::Task<CommitResult> IBusTextCommitter::replaceFieldText(QString text, QString keyword, QString request, int erase)
{
    // An answer the service can no longer give (it went away first) reads as no field.
    auto promise = std::shared_ptr<QPromise<CommitResult>>(
        new QPromise<CommitResult>, [](QPromise<CommitResult> *unanswered) {
            if (!unanswered->future().isFinished()) {
                unanswered->addResult(CommitResult{CommitResult::NoField, 0,
                                                             QStringLiteral("the input method went away")});
                unanswered->finish();
            }
            delete unanswered;
        });
    QFuture<CommitResult> future = promise->future();
    promise->start();
    // The service is held by this frame: it answers even if the services are replaced meanwhile.
    const std::shared_ptr<IBusEngineService> service = m_service;
    // The trigger's key was the last to type text (the monitor lets no reply through after
    // another): the reply belongs in the field that key was typed in, and nowhere else.
    service->replaceFieldText(std::move(text), std::move(keyword), std::move(request), erase, service->keys().typingField(),
                              [promise](CommitResult outcome) {
                                  promise->addResult(std::move(outcome));
                                  promise->finish();
                              });
    co_return co_await future;
}

} // namespace platform::ibus
