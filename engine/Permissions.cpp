// Asking for input and screen access, and catching the published flags up afterwards. Every
// check runs off the UI thread (the access checks are tasks); the flags and the log lines are
// written here, on the main thread, in the order the request takes.
#include "engine/KeyboardMonitor.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

using EventType = EventLogger::EventType;

namespace {
constexpr qint64 finalCheckDelayMs = 1000;
constexpr int refreshAfterCaptureMs = 500;
} // namespace

void KeyboardMonitor::requestPermissions()
{
    log(QStringLiteral("🔑 Requesting all required permissions..."));
    requestInputPermission();
}

QCoro::Task<> KeyboardMonitor::requestInputPermission()
{
    const QPointer<KeyboardMonitor> self(this);
    QElapsedTimer sinceRequest;
    sinceRequest.start();

    platform::InputAccess access{false, QStringLiteral("no input backend for this session")};
    if (const auto checks = m_services.access)
        access = co_await checks->requestInputAccess();
    if (!self)
        co_return;

    if (access.granted) {
        log(QStringLiteral("✅ Accessibility permission already granted"), EventType::Success);
        if (!access.source.isEmpty())
            log(QStringLiteral("ℹ️ Input access: ") + access.source);
    } else {
        log(QStringLiteral("⚠️ Accessibility permission not granted: Vireot has no input access yet."),
            EventType::Warning);
        // No system dialog exists here: tell the user what is actually missing.
        if (!access.problem.isEmpty())
            log(QStringLiteral("⚠️ Input access unavailable: ") + access.problem, EventType::Warning);
    }

    requestScreenRecordingPermission();

    // The final check comes one second after the request; at once when asking took longer.
    const qint64 remaining = std::max<qint64>(0, finalCheckDelayMs - sinceRequest.elapsed());
    QTimer::singleShot(int(remaining), this, [this] { finalPermissionCheck(); });
}

QCoro::Task<> KeyboardMonitor::finalPermissionCheck()
{
    const QPointer<KeyboardMonitor> self(this);
    co_await refreshPermissions();
    if (!self)
        co_return;
    if (m_hasAccessibilityPermission && m_hasScreenPermission)
        log(QStringLiteral("✅ All permissions granted! You can now start monitoring."), EventType::Success);
    else
        log(QStringLiteral("❌ Some permissions still needed. The lines above say what is missing."),
            EventType::Error);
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
        log(QStringLiteral("✅ Screen capture permission granted"), EventType::Success);
        break;
    case platform::ScreenCaptureAttempt::NoDisplay:
        break;
    case platform::ScreenCaptureAttempt::Failed:
        if (attempt.errorDescription.contains(QStringLiteral("not authorized")) || attempt.errorDescription.contains(QStringLiteral("permission")))
            log(QStringLiteral("⚠️ Screen capture was not allowed. Please allow it when the desktop asks."),
                EventType::Warning);
        else
            log(QStringLiteral("⚠️ Screen capture attempt failed: ") + attempt.errorDescription, EventType::Warning);
        break;
    }
    QTimer::singleShot(refreshAfterCaptureMs, this, [this] { refreshPermissions(); });
}

QCoro::Task<> KeyboardMonitor::refreshPermissions()
{
    const QPointer<KeyboardMonitor> self(this);
    const quint64 refresh = ++m_refreshesStarted;
    bool input = false;
    bool screen = false;
    if (const auto access = m_services.access) {
        input = (co_await access->checkInputAccess()).granted;
        if (!self)
            co_return;
        screen = co_await access->hasScreenAccess();
        if (!self)
            co_return;
    }
    // An older refresh that finishes after a newer one has nothing newer to say.
    if (refresh > m_refreshApplied) {
        m_refreshApplied = refresh;
        if (m_hasAccessibilityPermission != input) {
            m_hasAccessibilityPermission = input;
            emit hasAccessibilityPermissionChanged();
        }
        if (m_hasScreenPermission != screen) {
            m_hasScreenPermission = screen;
            emit hasScreenPermissionChanged();
        }
    }
    m_accessKnown = true;
    emit permissionsChecked();
    if (m_startPending)
        startNow();
}
