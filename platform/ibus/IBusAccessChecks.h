#pragma once

#include "platform/AccessChecks.h"
#include "platform/desktop/DesktopKind.h"

#include <memory>

namespace platform::ibus {

class IBusEngineService;

// Input access in an IBus session: Vireot's engine is registered with the daemon and one of its
// input sources is the one chosen ("IBus engine selected"), or, on a desktop where Vireot chooses
// its engine itself (engineChoiceOn()), will be once monitoring is on. Where not, the problem
// names the desktop's own set-up steps. Screen access is not offered by
// this backend yet. Every check reads the engine's last state: none waits on the daemon.
class IBusAccessChecks : public AccessChecks
{
public:
    explicit IBusAccessChecks(std::shared_ptr<IBusEngineService> service,
                              desktop::DesktopKind desktop = desktop::currentDesktop());

    QCoro::Task<InputAccess> checkInputAccess() override;
    QCoro::Task<bool> hasScreenAccess() override;
    QCoro::Task<ScreenCaptureAttempt> attemptScreenCapture() override;

    // The same answer, at once; for code that is not a coroutine.
    InputAccess inputAccessNow() const;

private:
    std::shared_ptr<IBusEngineService> m_service;
    desktop::DesktopKind m_desktop;
};

} // namespace platform::ibus
