#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace platform {

// What switching the desktop's accessibility service on did.
struct AccessibilitySwitch
{
    bool on = false;
    // Applications already running when it went on: they decided at start that nobody listens
    // and publish no roles (so no password fields) until they restart. Display names, sorted.
    QStringList startedBefore;
    QString problem; // why it is not on, for the log; empty when it is
};

// The desktop-wide accessibility service that tells Vireot which field has the focus and
// whether it is a password field. Turning it on is a lasting setting for the whole desktop, so
// it is only ever done when the user asks. Both calls may wait on the session bus and the
// window system: they run off the caller's thread (see BlockingWorker.h).
class AccessibilityService
{
public:
    virtual ~AccessibilityService() = default;

    // Whether it is on; absent when that cannot be told (no session bus, no service at all).
    virtual QCoro::Task<std::optional<bool>> isOn() = 0;
    // Switches it on and lists the applications that started before it was.
    virtual QCoro::Task<AccessibilitySwitch> turnOn() = 0;
};

} // namespace platform
