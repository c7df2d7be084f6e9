#pragma once

#include "platform/AccessibilityService.h"
#include "platform/BlockingWorker.h"

namespace platform::x11 {

// The AT-SPI service of the session: the org.a11y.Bus object on the session bus says whether it
// is on (org.a11y.Status IsEnabled), and setting that property turns it on for every
// application started from then on. Where GNOME's setting exists, it is set too, so the choice
// outlives the session. Each call runs on a worker of its own.
class X11AccessibilityService : public AccessibilityService
{
public:
    X11AccessibilityService();

    QCoro::Task<std::optional<bool>> isOn() override;
    QCoro::Task<AccessibilitySwitch> turnOn() override;

    // The calls themselves, blocking: for the worker and for tests.
    static std::optional<bool> isOnNow();
    static AccessibilitySwitch turnOnNow();
    // The applications with a top-level window on the display named by DISPLAY, this process
    // excepted: their WM_CLASS class names, without repeats, sorted.
    static QStringList runningApplications();

private:
    BlockingWorker m_worker;
};

} // namespace platform::x11
