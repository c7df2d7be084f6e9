#include "platform/wayland/CompositorScreen.h"

#include "platform/desktop/portal/PortalScreenSource.h"

namespace platform::wayland {

CompositorScreenSource::CompositorScreenSource(std::shared_ptr<CompositorCapture> capture,
                                               std::shared_ptr<ScreenSource> fallback, std::function<QRect()> caret)
    : m_capture(std::move(capture)),
      m_fallback(std::move(fallback)),
      m_caret(std::move(caret)),
      m_worker(std::make_shared<BlockingWorker>(QStringLiteral("compositor capture")))
{
}

QList<Display> CompositorScreenSource::displays()
{
    return applicationDisplays();
}

QPointF CompositorScreenSource::pointerPosition()
{
    return desktop::caretAnchor(m_caret ? m_caret() : QRect(), displays());
}

QCoro::Task<bool> CompositorScreenSource::available()
{
    // The task is made outside the co_await: GCC 12 destroys a lambda built inside a co_await
    // expression twice.
    auto task = m_worker->run([capture = m_capture] { return capture->available(); });
    co_return co_await std::move(task);
}

QCoro::Task<ScreenImage> CompositorScreenSource::grabRegion(Display display, QRect region)
{
    // Awaited on a line of its own: GCC 12 resumes a co_await inside a condition wrongly.
    const bool own = co_await available();
    if (!own && m_fallback)
        co_return co_await m_fallback->grabRegion(display, region);
    if (region.isEmpty() || !QRect(QPoint(0, 0), display.geometry.size()).contains(region))
        co_return ScreenImage{{}, QStringLiteral("the region %1x%2 at (%3, %4) is not on the display %5")
                                      .arg(region.width()).arg(region.height()).arg(region.x()).arg(region.y())
                                      .arg(display.name)};
    co_return co_await grab(region.translated(display.geometry.topLeft()), region.size());
}

QCoro::Task<ScreenImage> CompositorScreenSource::grabDisplay(Display display)
{
    const bool own = co_await available();
    if (!own && m_fallback)
        co_return co_await m_fallback->grabDisplay(display);
    co_return co_await grab(display.geometry, {});
}

// `global` at `size` pixels (the compositor's own resolution when size is empty): HiDPI and
// fractional scales give more pixels than points.
QCoro::Task<ScreenImage> CompositorScreenSource::grab(QRect global, QSize size)
{
    auto task = m_worker->run([capture = m_capture, global, size] {
        ScreenImage shot = capture->grab(global);
        if (!shot.ok())
            return shot;
        if (!size.isEmpty() && shot.image.size() != size)
            shot.image = shot.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shot.image.setDevicePixelRatio(1);
        return shot;
    });
    co_return co_await std::move(task);
}

CompositorAccessChecks::CompositorAccessChecks(std::shared_ptr<AccessChecks> input,
                                               std::shared_ptr<CompositorCapture> capture,
                                               std::shared_ptr<AccessChecks> fallback)
    : m_input(std::move(input)),
      m_capture(std::move(capture)),
      m_fallback(std::move(fallback)),
      m_worker(std::make_shared<BlockingWorker>(QStringLiteral("compositor access")))
{
}

QCoro::Task<InputAccess> CompositorAccessChecks::checkInputAccess()
{
    return m_input->checkInputAccess();
}

QCoro::Task<InputAccess> CompositorAccessChecks::requestInputAccess()
{
    return m_input->requestInputAccess();
}

QCoro::Task<bool> CompositorAccessChecks::hasScreenAccess()
{
    const ScreenAccess access = co_await checkScreenAccess();
    co_return access.granted;
}

QCoro::Task<ScreenAccess> CompositorAccessChecks::checkScreenAccess()
{
    const std::shared_ptr<AccessChecks> fallback = m_fallback;
    auto task = m_worker->run([capture = m_capture] {
        return capture->available() ? std::optional(capture->access()) : std::nullopt;
    });
    const std::optional<ScreenAccess> own = co_await std::move(task);
    if (!own && fallback)
        co_return co_await fallback->checkScreenAccess();
    co_return own.value_or(ScreenAccess{false, false, QStringLiteral("the compositor offers no screen capture")});
}

QCoro::Task<ScreenCaptureAttempt> CompositorAccessChecks::attemptScreenCapture()
{
    const std::shared_ptr<AccessChecks> fallback = m_fallback;
    const QList<Display> screens = applicationDisplays();
    const QRect pixel(screens.isEmpty() ? QPoint(0, 0) : screens.first().geometry.topLeft(), QSize(1, 1));
    auto task = m_worker->run([capture = m_capture, pixel] {
        return capture->available() ? std::optional(capture->grab(pixel)) : std::nullopt;
    });
    const std::optional<ScreenImage> shot = co_await std::move(task);
    if (!shot && fallback)
        co_return co_await fallback->attemptScreenCapture();
    if (shot && shot->ok())
        co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Captured, {}};
    co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed,
                                   shot ? shot->errorDescription : QStringLiteral("the compositor offers no screen capture")};
}

} // namespace platform::wayland
