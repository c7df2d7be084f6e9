// Asking for input and screen access, and catching the published flags up afterwards.
#include "engine/KeyboardMonitor.h"

#include <QTimer>

using EventType = EventLogger::EventType;

void KeyboardMonitor::requestPermissions()
{
    log(QStringLiteral("🔑 Requesting all required permissions..."));
    const bool trusted = m_services.access && m_services.access->requestInputAccess();
    if (trusted) {
        log(QStringLiteral("✅ Accessibility permission already granted"), EventType::Success);
        if (const QString source = m_services.access->inputAccessSource(); !source.isEmpty())
            log(QStringLiteral("ℹ️ Input access: ") + source);
    } else {
        log(QStringLiteral("⚠️ Accessibility permission dialog shown. Please grant access in System Settings."),
            EventType::Warning);
        // No system dialog exists here: tell the user what is actually missing.
        const QString problem = m_services.access ? m_services.access->inputAccessProblem()
                                                  : QStringLiteral("no input backend for this session");
        if (!problem.isEmpty())
            log(QStringLiteral("⚠️ Input access unavailable: ") + problem, EventType::Warning);
    }

    requestScreenRecordingPermission();

    QTimer::singleShot(1000, this, [this] {
        refreshPermissions();
        if (m_hasAccessibilityPermission && m_hasScreenPermission)
            log(QStringLiteral("✅ All permissions granted! You can now start monitoring."), EventType::Success);
        else
            log(QStringLiteral("❌ Some permissions still needed. Please check System Settings > Privacy & Security."),
                EventType::Error);
    });
}

QCoro::Task<> KeyboardMonitor::requestScreenRecordingPermission()
{
    log(QStringLiteral("📸 Attempting screen capture to trigger permission dialog..."));

    const QPointer<KeyboardMonitor> self(this);
    platform::ScreenCaptureAttempt attempt{platform::ScreenCaptureAttempt::Failed,
                                           QStringLiteral("no screen capture backend for this session")};
    if (const auto access = m_services.access)
        attempt = co_await access->attemptScreenCapture();
    if (!self)
        co_return;

    switch (attempt.outcome) {
    case platform::ScreenCaptureAttempt::Captured:
        log(QStringLiteral("✅ Screen Recording permission granted via ScreenCaptureKit"), EventType::Success);
        break;
    case platform::ScreenCaptureAttempt::NoDisplay:
        break;
    case platform::ScreenCaptureAttempt::Failed:
        if (attempt.errorDescription.contains(QStringLiteral("not authorized")) || attempt.errorDescription.contains(QStringLiteral("permission")))
            log(QStringLiteral("⚠️ Screen Recording permission dialog should have appeared. Please grant access in "
                               "System Settings > Privacy & Security > Screen Recording."),
                EventType::Warning);
        else
            log(QStringLiteral("⚠️ Screen capture attempt failed: ") + attempt.errorDescription, EventType::Warning);
        break;
    }
    QTimer::singleShot(500, this, &KeyboardMonitor::refreshPermissions);
}

void KeyboardMonitor::refreshPermissions()
{
    const bool input = m_services.access && m_services.access->hasInputAccess();
    const bool screen = m_services.access && m_services.access->hasScreenAccess();
    if (m_hasAccessibilityPermission != input) {
        m_hasAccessibilityPermission = input;
        emit hasAccessibilityPermissionChanged();
    }
    if (m_hasScreenPermission != screen) {
        m_hasScreenPermission = screen;
        emit hasScreenPermissionChanged();
    }
}
