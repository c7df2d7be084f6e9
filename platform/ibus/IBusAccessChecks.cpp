#include "platform/ibus/IBusAccessChecks.h"

#include "platform/ibus/IBusEngineService.h"
#include "platform/ibus/IBusLayouts.h"

namespace platform::ibus {

IBusAccessChecks::IBusAccessChecks(std::shared_ptr<IBusEngineService> service)
    : m_service(std::move(service))
{
}

bool IBusAccessChecks::hasInputAccess()
{
    const FieldState state = m_service->state();
    return state.connected && isVireotEngine(state.globalEngine);
}

QString IBusAccessChecks::inputAccessProblem()
{
    const FieldState state = m_service->state();
    if (!state.connected)
        return state.problem;
    if (!isVireotEngine(state.globalEngine))
        return QStringLiteral("the Vireot input source is not chosen (the IBus engine in use is \"") + state.globalEngine
            + QStringLiteral("\"): add \"Vireot\" in Settings › Keyboard › Input Sources and pick it");
    return {};
}

QString IBusAccessChecks::inputAccessSource()
{
    const FieldState state = m_service->state();
    if (!state.connected || !isVireotEngine(state.globalEngine))
        return {};
    return QStringLiteral("IBus engine selected (") + state.globalEngine + QLatin1Char(')');
}

bool IBusAccessChecks::hasScreenAccess()
{
    return false;
}

QCoro::Task<ScreenCaptureAttempt> IBusAccessChecks::attemptScreenCapture()
{
    co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed,
                                   QStringLiteral("screen capture is not available in this Wayland session")};
}

} // namespace platform::ibus
