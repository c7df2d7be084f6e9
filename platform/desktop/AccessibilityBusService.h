#pragma once

#include "platform/AccessibilityService.h"
#include "platform/BlockingWorker.h"

#include <QStringList>

#include <functional>

namespace platform::desktop {

// The AT-SPI service of the session: the org.a11y.Bus object on the session bus says whether it
// is on (org.a11y.Status IsEnabled), and setting that property turns it on for every
// application started from then on. Where GNOME's setting exists, it is set too, so the choice
// outlives the session. Each call runs on a worker of its own.
class AccessibilityBusService : public AccessibilityService
{
public:
    // The applications with a top-level window, this process excepted: their class names (what
    // the user knows them by), without repeats, sorted. Asked on the worker, just before the
    // switch; the backend that can see the windows passes it in, one that cannot passes none.
    using RunningApplications = std::function<QStringList()>;

    explicit AccessibilityBusService(RunningApplications runningApplications = {});

    QCoro::Task<std::optional<bool>> isOn() override;
    QCoro::Task<AccessibilitySwitch> turnOn() override;

    // The calls themselves, blocking: for the worker and for tests.
    static std::optional<bool> isOnNow();
    static AccessibilitySwitch turnOnNow(const RunningApplications &runningApplications = {});

private:
    RunningApplications m_runningApplications;
    BlockingWorker m_worker;
};

} // namespace platform::desktop
