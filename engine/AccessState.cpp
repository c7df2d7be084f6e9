// Asking for input and screen access and catching the published flags up afterwards; the
// desktop's accessibility service, which tells password fields apart. Where it is off, the views
// offer to turn it on.
#include "engine/AccessState.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

using EventType = EventLogger::EventType;

namespace {
constexpr qint64 finalCheckDelayMs = 1000;
constexpr int refreshAfterCaptureMs = 500;
} // namespace

AccessState::AccessState(std::shared_ptr<platform::AccessChecks> access,
                         std::shared_ptr<platform::AccessibilityService> accessibility, QObject *parent)
    : QObject(parent)
    , m_access(std::move(access))
    , m_accessibility(std::move(accessibility))
{
}

void AccessState::checkNow()
{
    refresh();
    checkAccessibilityService();
}

void AccessState::log(const LogText &message, EventType type)
{
    if (m_logger)
        m_logger->log(message, type);
}

void AccessState::request()
{
    log(QStringLiteral("🔑 Requesting all required permissions..."));
    requestInputAccess();
}

QCoro::Task<> AccessState::requestInputAccess()
{
    const QPointer<AccessState> self(this);
    QElapsedTimer sinceRequest;
    sinceRequest.start();

    platform::InputAccess access{false, QStringLiteral("no input backend for this session")};
    if (const auto checks = m_access)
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

    requestScreenAccess();

    // The final check comes one second after the request; at once when asking took longer.
    const qint64 remaining = std::max<qint64>(0, finalCheckDelayMs - sinceRequest.elapsed());
    QTimer::singleShot(int(remaining), this, [this] { finalCheck(); });
}

QCoro::Task<> AccessState::finalCheck()
{
    const QPointer<AccessState> self(this);
    co_await refresh();
    if (!self)
        co_return;
    if (m_hasInput && m_hasScreen)
        log(QStringLiteral("✅ All permissions granted! You can now start monitoring."), EventType::Success);
    else
        log(QStringLiteral("❌ Some permissions still needed. The lines above say what is missing."),
            EventType::Error);
}

QCoro::Task<> AccessState::requestScreenAccess()
{
    log(QStringLiteral("📸 Attempting screen capture to trigger permission dialog..."));

    const QPointer<AccessState> self(this);
    platform::ScreenCaptureAttempt attempt{platform::ScreenCaptureAttempt::Failed,
                                           QStringLiteral("no screen capture backend for this session")};
    if (const auto access = m_access)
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
    QTimer::singleShot(refreshAfterCaptureMs, this, [this] { refresh(); });
}

QCoro::Task<> AccessState::refresh()
{
    const QPointer<AccessState> self(this);
    const quint64 refresh = ++m_refreshesStarted;
    bool input = false;
    QString steps;
    bool screen = false;
    if (const auto access = m_access) {
        const platform::InputAccess inputAccess = co_await access->checkInputAccess();
        input = inputAccess.granted;
        if (!input)
            steps = inputAccess.steps;
        if (!self)
            co_return;
        screen = co_await access->hasScreenAccess();
        if (!self)
            co_return;
    }
    // An older refresh that finishes after a newer one has nothing newer to say.
    if (refresh > m_refreshApplied) {
        m_refreshApplied = refresh;
        if (m_hasInput != input) {
            m_hasInput = input;
            emit hasInputAccessChanged();
        }
        if (m_inputSteps != steps) {
            m_inputSteps = steps;
            emit inputAccessStepsChanged();
        }
        if (m_hasScreen != screen) {
            m_hasScreen = screen;
            emit hasScreenAccessChanged();
        }
    }
    m_known = true;
    emit checked();
}

void AccessState::setAccessibilityServiceOff(bool off)
{
    if (m_accessibilityServiceOff == off)
        return;
    m_accessibilityServiceOff = off;
    emit accessibilityServiceOffChanged();
}

QCoro::Task<> AccessState::checkAccessibilityService()
{
    const auto service = m_accessibility;
    if (!service)
        co_return;
    const QPointer<AccessState> self(this);
    const std::optional<bool> on = co_await service->isOn();
    // A switch started meanwhile has the newer answer.
    if (!self || m_accessibilitySwitching)
        co_return;
    // Unknown is not "off": there is nothing the button could turn on.
    setAccessibilityServiceOff(on == false);
}

void AccessState::turnOnAccessibilityService()
{
    if (!m_accessibility || m_accessibilitySwitching)
        return;
    switchAccessibilityServiceOn();
}

QCoro::Task<> AccessState::switchAccessibilityServiceOn()
{
    const auto service = m_accessibility;
    const QPointer<AccessState> self(this);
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
