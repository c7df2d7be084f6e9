/*
 * Passes the input access checks straight to the given AccessChecks and answers screen access from
 * PortalCapture: the stored portal permission for the checks, a real screenshot for the capture
 * attempt.
 */
#include "platform/desktop/portal/PortalAccessChecks.h"

#include "platform/desktop/portal/PortalScreenSource.h"

namespace platform::desktop {

PortalAccessChecks::PortalAccessChecks(std::shared_ptr<AccessChecks> input, std::shared_ptr<PortalCapture> capture)
    : m_input(std::move(input)), m_capture(std::move(capture))
{
}

QCoro::Task<InputAccess> PortalAccessChecks::checkInputAccess()
{
    return m_input->checkInputAccess();
}

QCoro::Task<InputAccess> PortalAccessChecks::requestInputAccess()
{
    return m_input->requestInputAccess();
}

QCoro::Task<bool> PortalAccessChecks::hasScreenAccess()
{
    // True only for Granted; NotAsked, Refused and Unreachable all give false.
    const ScreenAccess access = co_await checkScreenAccess();
    co_return access.granted;
}

QCoro::Task<ScreenAccess> PortalAccessChecks::checkScreenAccess()
{
    // The local shared_ptr lives in the coroutine frame and keeps the capture alive while the call
    // is suspended.
    const std::shared_ptr<PortalCapture> capture = m_capture;
    const ScreenshotPermission permission = co_await capture->permission();
    // The second flag is set only for NotAsked; every other non-granted state carries just its
    // reason.
    co_return ScreenAccess{permission.state == ScreenshotPermission::Granted,
                           permission.state == ScreenshotPermission::NotAsked, permission.reason};
}

QCoro::Task<ScreenCaptureAttempt> PortalAccessChecks::attemptScreenCapture()
{
    const std::shared_ptr<PortalCapture> capture = m_capture;
    // The callback ignores the screenshot and returns a 1x1 image, so only whether the portal
    // delivered one counts and none of its pixels are kept.
    const ScreenImage shot = co_await capture->take([](const QImage &) { return ScreenImage{QImage(1, 1, QImage::Format_RGB32), {}}; });
    if (shot.ok())
        co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Captured, {}};
    co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed, shot.errorDescription};
}

} // namespace platform::desktop
