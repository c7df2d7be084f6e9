/*
 * Takes screenshots through the desktop portal on background workers and turns them into the crops
 * the screen reader asks for. PortalCapture checks the stored permission on the screenshot worker,
 * fails at once when it is refused, and otherwise asks for a whole-desktop shot with a deadline
 * that depends on whether the consent dialog will appear. PortalScreenSource turns a
 * display-relative region, or a whole display, into global points, then crops the shot through
 * screenshotPixels(), which maps points to the screenshot's own pixels, and rescales when a size
 * was asked for. caretAnchor() stands in for the pointer position, using the caret callback.
 */
#include "platform/desktop/portal/PortalScreenSource.h"

#include <algorithm>
#include <cmath>

namespace platform::desktop {

namespace {

using namespace std::chrono_literals;

// Once allowed, the portal answers in well under a second; a software-rendered shell on a busy
// machine takes longer. Before the user's consent, the dialog waits for a person.
constexpr auto allowedDeadline = 20s;
// Used only when the store says NotAsked, since only then does the consent dialog wait for the
// user.
constexpr auto consentDeadline = 120s;

} // namespace

// Two separate PortalScreenshot objects, each on its own worker, so a permission lookup never
// queues behind a screenshot.
PortalCapture::PortalCapture()
    : m_shot(std::make_shared<PortalScreenshot>()),
      m_store(std::make_shared<PortalScreenshot>()),
      m_worker(QStringLiteral("desktop portal")),
      m_storeWorker(QStringLiteral("portal permissions"))
{
}

PortalCapture::~PortalCapture()
{
    // Runs before any member is destroyed, since members go only after the destructor body.
    m_shot->cancel();
    m_store->cancel();
}

QCoro::Task<ScreenshotPermission> PortalCapture::permission()
{
    // The job holds the store by shared_ptr, keeping it alive for as long as it runs.
    return m_storeWorker.run([store = m_store] { return store->permission(); });
}

QCoro::Task<ScreenImage> PortalCapture::take(std::function<ScreenImage(const QImage &)> use)
{
    return m_worker.run([shot = m_shot, use = std::move(use)] {
        // Asked on the screenshot's own object and worker, right before the shot; Refused returns
        // the store's reason without calling the portal, and any state other than NotAsked,
        // Unreachable included, waits the shorter allowedDeadline.
        const ScreenshotPermission allowed = shot->permission();
        if (allowed.state == ScreenshotPermission::Refused)
            return ScreenImage{{}, allowed.reason};
        const PortalShot taken =
            shot->take(allowed.state == ScreenshotPermission::NotAsked ? consentDeadline : allowedDeadline);
        if (taken.image.isNull())
            return ScreenImage{{}, taken.errorDescription};
        // `use` runs on the worker thread, so cropping and scaling happen off the caller's thread.
        return use(taken.image);
    });
}

PortalScreenSource::PortalScreenSource(std::shared_ptr<PortalCapture> capture, std::function<QRect()> caret)
    : m_capture(std::move(capture)), m_caret(std::move(caret))
{
}

QList<Display> PortalScreenSource::displays()
{
    return applicationDisplays();
}

QPointF PortalScreenSource::pointerPosition()
{
    // Without a caret callback the rectangle is all zeros, which caretAnchor() treats as
    // unreported.
    return caretAnchor(m_caret ? m_caret() : QRect(), displays());
}

QCoro::Task<ScreenImage> PortalScreenSource::grabRegion(Display display, QRect region)
{
    // The region is relative to the display: for a 1920x1080 display at (1920, 0), the region
    // (100, 50, 200, 40) is grabbed at global (2020, 50) and returned at 200x40.
    if (region.isEmpty() || !QRect(QPoint(0, 0), display.geometry.size()).contains(region))
        co_return ScreenImage{{}, QStringLiteral("the region %1x%2 at (%3, %4) is not on the display %5")
                                      .arg(region.width()).arg(region.height()).arg(region.x()).arg(region.y())
                                      .arg(display.name)};
    co_return co_await grab(region.translated(display.geometry.topLeft()), region.size());
}

QCoro::Task<ScreenImage> PortalScreenSource::grabDisplay(Display display)
{
    // An empty size keeps the crop at the screenshot's own resolution.
    co_return co_await grab(display.geometry, {});
}

// The part of the desktop at `global`, at `size` pixels (the screenshot's own resolution when
// size is empty).
QCoro::Task<ScreenImage> PortalScreenSource::grab(QRect global, QSize size)
{
    // The displays are read on the calling thread before the job; the lambda captures the bounds
    // by value.
    const QRect desktop = desktopBounds(displays());
    co_return co_await m_capture->take([desktop, global, size](const QImage &shot) {
        const QRect pixels = screenshotPixels(desktop, shot.size(), global);
        if (pixels.isEmpty())
            return ScreenImage{{}, QStringLiteral("the screenshot (%1x%2) does not show %3x%4 at (%5, %6)")
                                       .arg(shot.width()).arg(shot.height()).arg(global.width())
                                       .arg(global.height()).arg(global.x()).arg(global.y())};
        QImage part = shot.copy(pixels);
        // Scaled only when the crop differs from the asked size: on a 2x HiDPI screen a 400x80
        // crop becomes 200x40.
        if (!size.isEmpty() && part.size() != size)
            part = part.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The result is plain pixels, whatever scale the compositor rendered at.
        part.setDevicePixelRatio(1);
        return ScreenImage{part, {}};
    });
}

QPointF caretAnchor(QRect caret, const QList<Display> &displays)
{
    // An input method's "no location" (IBus's) is all zeros; a caret without size (some clients send one) is still
    // a place on the screen.
    const bool reported = caret.x() != 0 || caret.y() != 0 || caret.width() > 0 || caret.height() > 0;
    if (reported)
        return QPointF(caret.x() + std::max(0, caret.width()) / 2.0, caret.y() + std::max(0, caret.height()));
    if (displays.isEmpty())
        return {};
    return QRectF(displays.first().geometry).center();
}

QRect desktopBounds(const QList<Display> &displays)
{
    // A null QRect united with a rectangle gives that rectangle, so the union spans only the
    // displays; no displays give a null rect, for which screenshotPixels() returns empty.
    QRect bounds;
    for (const Display &display : displays)
        bounds = bounds.united(display.geometry);
    return bounds;
}

QRect screenshotPixels(QRect desktop, QSize image, QRect region)
{
    if (desktop.isEmpty() || image.isEmpty())
        return {};
    // Pixels per point on each axis, which may differ when the screenshot is not scaled evenly.
    const double sx = double(image.width()) / desktop.width();
    const double sy = double(image.height()) / desktop.height();
    // With desktop (0, 0, 1920, 1080) and a 2880x1620 image (1.5), the region (101, 0, 10, 10)
    // gives left floor(151.5) = 151 and right ceil(166.5) = 167, so columns 151 to 166 are taken.
    const double left = std::floor((region.x() - desktop.x()) * sx);
    const double top = std::floor((region.y() - desktop.y()) * sy);
    const double right = std::ceil((region.x() + region.width() - desktop.x()) * sx);
    const double bottom = std::ceil((region.y() + region.height() - desktop.y()) * sy);
    // QRect's corner constructor includes the bottom-right point, hence the minus one on right and
    // bottom.
    const QRect pixels(QPoint(int(left), int(top)), QPoint(int(right) - 1, int(bottom) - 1));
    // Cut to the image, so a region off the screenshot yields an empty rectangle.
    return pixels.intersected(QRect(QPoint(0, 0), image));
}

} // namespace platform::desktop
