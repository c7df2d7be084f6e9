#pragma once

#include "platform/AccessChecks.h"

#include <memory>

namespace platform::desktop {

class PortalCapture;

// Access in a Wayland session: input access as the input method's checks tell it (IBus: "IBus
// engine selected", or why not), screen access as the desktop portal's permission store says
// (granted, not yet asked, or denied, with the reason and the way back for the log).
class PortalAccessChecks : public AccessChecks
{
public:
    PortalAccessChecks(std::shared_ptr<AccessChecks> input, std::shared_ptr<PortalCapture> capture);

    QCoro::Task<InputAccess> checkInputAccess() override;
    QCoro::Task<InputAccess> requestInputAccess() override;
    QCoro::Task<bool> hasScreenAccess() override;
    QCoro::Task<ScreenAccess> checkScreenAccess() override;
    // One screenshot through the portal, discarded. Before the user has answered, the portal
    // shows its consent dialog and this waits for the answer.
    QCoro::Task<ScreenCaptureAttempt> attemptScreenCapture() override;

private:
    std::shared_ptr<AccessChecks> m_input;
    std::shared_ptr<PortalCapture> m_capture;
};

} // namespace platform::desktop
