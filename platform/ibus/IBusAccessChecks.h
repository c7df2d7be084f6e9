#pragma once

#include "platform/AccessChecks.h"

#include <memory>

namespace platform::ibus {

class IBusEngineService;

// Input access in an IBus session: Vireot's engine is registered with the daemon and one of its
// input sources is the one chosen. Screen access is not offered by this backend yet.
class IBusAccessChecks : public AccessChecks
{
public:
    explicit IBusAccessChecks(std::shared_ptr<IBusEngineService> service);

    bool hasInputAccess() override;
    QString inputAccessProblem() override;
    // "IBus engine selected" while a Vireot source is the one in use.
    QString inputAccessSource() override;
    bool hasScreenAccess() override;
    QCoro::Task<ScreenCaptureAttempt> attemptScreenCapture() override;

private:
    std::shared_ptr<IBusEngineService> m_service;
};

} // namespace platform::ibus
