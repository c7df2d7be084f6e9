// The desktop's accessibility service, which tells password fields apart. Where it is off, the
// views offer to turn it on; nothing here switches it without the user's press, because the
// setting is desktop-wide and lasting. The service is asked off the UI thread; the flag and the
// log lines are written here, on the main thread.
#include "engine/KeyboardMonitor.h"

using EventType = EventLogger::EventType;

void KeyboardMonitor::setAccessibilityServiceOff(bool off)
{
    if (m_accessibilityServiceOff == off)
        return;
    m_accessibilityServiceOff = off;
    emit accessibilityServiceOffChanged();
}

QCoro::Task<> KeyboardMonitor::checkAccessibilityService()
{
    const auto service = m_services.accessibility;
    if (!service)
        co_return;
    const QPointer<KeyboardMonitor> self(this);
    const std::optional<bool> on = co_await service->isOn();
    // A switch started meanwhile has the newer answer.
    if (!self || m_accessibilitySwitching)
        co_return;
    // Unknown is not "off": there is nothing the button could turn on.
    setAccessibilityServiceOff(on == false);
}

void KeyboardMonitor::turnOnAccessibilityService()
{
    if (!m_services.accessibility || m_accessibilitySwitching)
        return;
    switchAccessibilityServiceOn();
}

QCoro::Task<> KeyboardMonitor::switchAccessibilityServiceOn()
{
    const auto service = m_services.accessibility;
    const QPointer<KeyboardMonitor> self(this);
    m_accessibilitySwitching = true;
    const platform::AccessibilitySwitch result = co_await service->turnOn();
    if (!self)
        co_return;
    m_accessibilitySwitching = false;
    if (!result.on) {
        log(QStringLiteral("⚠️ Accessibility could not be turned on: ") + result.problem, EventType::Warning);
        co_return;
    }
    setAccessibilityServiceOff(false);
    log(QStringLiteral("✅ Accessibility turned on"), EventType::Success);
    if (!result.startedBefore.isEmpty())
        log(QStringLiteral("⚠️ Started before accessibility was on, so password fields there are not recognised "
                           "until they restart: ")
                + result.startedBefore.join(QStringLiteral(", ")),
            EventType::Warning);
}
