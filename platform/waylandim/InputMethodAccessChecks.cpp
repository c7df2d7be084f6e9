#include "platform/waylandim/InputMethodAccessChecks.h"

#include "platform/desktop/SetupSteps.h"
#include "platform/waylandim/InputMethodService.h"

namespace platform::waylandim {

InputMethodAccessChecks::InputMethodAccessChecks(std::shared_ptr<InputMethodService> service)
    : m_service(std::move(service))
{
}

InputAccess InputMethodAccessChecks::inputAccessNow() const
{
    const FieldState state = m_service->state();
    // Still connecting: nothing to advise yet.
    if (!state.connected && !state.settled)
        return {false, state.problem};
    // The route serves KWin's input method: KDE's own step is the advice, whatever the desktop
    // calls itself.
    if (!state.connected)
        return {false,
                state.problem + QStringLiteral(": ") + desktop::inputMethodSetupInline(desktop::DesktopKind::Kde), {},
                desktop::inputMethodSetup(desktop::DesktopKind::Kde)};
    return {true, {}, QStringLiteral("KDE's input method (System Settings › Virtual Keyboard)")};
}

QCoro::Task<InputAccess> InputMethodAccessChecks::checkInputAccess()
{
    co_return inputAccessNow();
}

QCoro::Task<bool> InputMethodAccessChecks::hasScreenAccess()
{
    co_return false;
}

QCoro::Task<ScreenCaptureAttempt> InputMethodAccessChecks::attemptScreenCapture()
{
    co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed,
                                   QStringLiteral("screen capture is not available in this Wayland session")};
}

} // namespace platform::waylandim
