#include "platform/ibus/IBusAccessChecks.h"

#include "platform/ibus/IBusEngineService.h"
#include "platform/ibus/IBusLayouts.h"
#include "platform/desktop/SetupSteps.h"

namespace platform::ibus {

IBusAccessChecks::IBusAccessChecks(std::shared_ptr<IBusEngineService> service, desktop::DesktopKind desktop)
    : m_service(std::move(service))
    , m_desktop(desktop)
{
}

InputAccess IBusAccessChecks::inputAccessNow() const
{
    const FieldState state = m_service->state();
    const QString steps = desktop::inputMethodSetup(m_desktop);
    // Still connecting: nothing to advise yet.
    if (!state.connected && !state.settled)
        return {false, state.problem};
    if (!state.connected)
        return {false,
                state.problem + QStringLiteral(", so no input method reaches Vireot in this Wayland session: ")
                    + desktop::inputMethodSetupInline(m_desktop),
                {}, steps};
    // Nobody picks the engine here: Vireot makes its own the daemon's when monitoring starts.
    if (engineChoiceOn(m_desktop) == EngineChoice::Vireot && !isVireotEngine(state.globalEngine))
        return {true, {}, QStringLiteral("IBus engine chosen by Vireot while monitoring is on")};
    if (!isVireotEngine(state.globalEngine))
        return {false,
                QStringLiteral("the Vireot input source is not chosen (the IBus engine in use is \"") + state.globalEngine
                    + QStringLiteral("\"): ") + desktop::inputMethodSetupInline(m_desktop),
                {}, steps};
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
