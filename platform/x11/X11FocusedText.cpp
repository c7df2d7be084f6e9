#include "platform/x11/X11FocusedText.h"

#include "platform/x11/X11FocusTracker.h"
#include "platform/x11/X11SessionQueries.h"

namespace platform::x11 {

X11FocusedText::X11FocusedText(std::shared_ptr<X11FocusTracker> focus, QByteArray displayName,
                               std::chrono::milliseconds budget)
    : m_focus(std::move(focus))
    , m_budget(budget)
    , m_atspi(std::make_shared<desktop::AtspiClient>(
          [displayName](Deadline deadline) { return displayAccessibilityBus(displayName, deadline); }))
    , m_worker(std::make_unique<BlockingWorker>(QStringLiteral("focused text")))
{
}

X11FocusedText::~X11FocusedText()
{
    // The worker finishes its running job (bounded by the budget) before the client goes.
    m_worker.reset();
}

QCoro::Task<RequestSelection> X11FocusedText::selectRequest(quint64 field, QString request)
{
    const std::shared_ptr<X11FocusTracker> focus = m_focus.lock();
    const desktop::AccessibleObject object = focus ? focus->focusedObject(field) : desktop::AccessibleObject{};
    if (!object.isValid())
        co_return RequestSelection{};
    const Deadline deadline = std::chrono::steady_clock::now() + m_budget;
    // Made outside the co_await expression: GCC 12 destroys the captures of a lambda made
    // inside one twice.
    auto select = [atspi = m_atspi, object, request = std::move(request), deadline] {
        return atspi->selectRequest(object, request, deadline);
    };
    QCoro::Task<RequestSelection> selecting = m_worker->run(std::move(select));
    co_return co_await std::move(selecting);
}

} // namespace platform::x11
