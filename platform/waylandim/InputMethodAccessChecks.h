#pragma once

#include "platform/AccessChecks.h"

#include <memory>

namespace platform::waylandim {

class InputMethodService;

// Input access through the compositor's input method: granted while the compositor (KWin)
// serves Vireot its input method interface, which it offers only to the input method it started.
// Screen access is added by the Wayland session. Every check reads the service's last state.
class InputMethodAccessChecks : public AccessChecks
{
public:
    explicit InputMethodAccessChecks(std::shared_ptr<InputMethodService> service);

    QCoro::Task<InputAccess> checkInputAccess() override;
    QCoro::Task<bool> hasScreenAccess() override;
    QCoro::Task<ScreenCaptureAttempt> attemptScreenCapture() override;

    InputAccess inputAccessNow() const;

private:
    std::shared_ptr<InputMethodService> m_service;
};

} // namespace platform::waylandim
