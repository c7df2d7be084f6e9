#include "platform/ibus/IBusAccessChecks.h"

#include "platform/ibus/IBusEngineService.h"
#include "platform/ibus/IBusLayouts.h"

namespace platform::ibus {

IBusAccessChecks::IBusAccessChecks(std::shared_ptr<IBusEngineService> service, EngineChoice choice)
    : m_service(std::move(service))
    , m_choice(choice)
{
}

InputAccess IBusAccessChecks::inputAccessNow() const
{
    const FieldState state = m_service->state();
    if (!state.connected)
        return {false, state.problem};
    // Nobody picks the engine here: Vireot makes its own the daemon's when monitoring starts.
    if (m_choice == EngineChoice::Vireot && !isVireotEngine(state.globalEngine))
        return {true, {}, QStringLiteral("IBus engine chosen by Vireot while monitoring is on")};
    if (!isVireotEngine(state.globalEngine))
        return {false, QStringLiteral("the Vireot input source is not chosen (the IBus engine in use is \"")
                           + state.globalEngine
                           + QStringLiteral("\"): add \"Vireot\" in Settings › Keyboard › Input Sources and pick it")};
    return {true, {}, QStringLiteral("IBus engine selected (") + state.globalEngine + QLatin1Char(')')};
}

QCoro::Task<InputAccess> IBusAccessChecks::checkInputAccess()
{
    co_return inputAccessNow();
}

QCoro::Task<bool> IBusAccessChecks::hasScreenAccess()
{
    co_return false;
}

QCoro::Task<ScreenCaptureAttempt> IBusAccessChecks::attemptScreenCapture()
{
    co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed,
                                   QStringLiteral("screen capture is not available in this Wayland session")};
}

} // namespace platform::ibus
