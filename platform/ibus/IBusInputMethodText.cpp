#include "platform/ibus/IBusInputMethodText.h"

#include "platform/ibus/IBusEngineService.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace platform::ibus {

IBusInputMethodText::IBusInputMethodText(std::shared_ptr<IBusEngineService> service)
    : m_service(std::move(service))
{
}

bool IBusInputMethodText::hasField() const
{
    return m_service->state().focused;
}

QCoro::Task<InputMethodReplacement> IBusInputMethodText::replaceFieldText(QString reply, QString keyword, int typedLength)
{
    // An answer the service can no longer give (it went away first) reads as no field.
    auto promise = std::shared_ptr<QPromise<InputMethodReplacement>>(
        new QPromise<InputMethodReplacement>, [](QPromise<InputMethodReplacement> *unanswered) {
            if (!unanswered->future().isFinished()) {
                unanswered->addResult(InputMethodReplacement{InputMethodReplacement::NoField, 0,
                                                             QStringLiteral("the input method went away")});
                unanswered->finish();
            }
            delete unanswered;
        });
    QFuture<InputMethodReplacement> future = promise->future();
    promise->start();
    // The service is held by this frame: it answers even if the services are replaced meanwhile.
    const std::shared_ptr<IBusEngineService> service = m_service;
    service->replaceFieldText(std::move(reply), std::move(keyword), typedLength,
                              [promise](InputMethodReplacement outcome) {
                                  promise->addResult(std::move(outcome));
                                  promise->finish();
                              });
    co_return co_await future;
}

} // namespace platform::ibus
