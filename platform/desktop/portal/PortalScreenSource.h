#pragma once

#include "platform/BlockingWorker.h"
#include "platform/ScreenSource.h"
#include "platform/desktop/portal/PortalScreenshot.h"

#include <functional>
#include <memory>

namespace platform::desktop {

// The desktop portal's screenshots, taken one at a time on a worker of their own (the portal
// may wait for the user's consent), and its permission store's answers.
class PortalCapture
{
public:
    PortalCapture();
    // Ends a wait for the portal at once, so that quitting never waits for the user.
    ~PortalCapture();
    PortalCapture(const PortalCapture &) = delete;
    PortalCapture &operator=(const PortalCapture &) = delete;

    QCoro::Task<ScreenshotPermission> permission();
    // A whole-desktop screenshot handed to `use` on the worker, whose result comes back. Waits
    // long enough for the user to answer the consent dialog when the portal will show it.
    QCoro::Task<ScreenImage> take(std::function<ScreenImage(const QImage &)> use);

private:
    // Screenshots and the store's answers on workers of their own: a check of the store never
    // waits behind a screenshot that waits for the user.
    std::shared_ptr<PortalScreenshot> m_shot;
    std::shared_ptr<PortalScreenshot> m_store;
    BlockingWorker m_worker;
    BlockingWorker m_storeWorker;
};

// Screen text near the caret on a Wayland desktop: the portal's screenshot of the whole desktop,
// cropped around the caret rectangle the focused field reports to the input method (global
// coordinates on GNOME), which stands in for the pointer no Wayland client can read. The
// displays are the application's screens, in global logical coordinates; used on the main
// thread, every screenshot is taken off it.
class PortalScreenSource : public ScreenSource
{
public:
    // `caret` gives the focused field's caret rectangle, global coordinates, empty when unknown.
    PortalScreenSource(std::shared_ptr<PortalCapture> capture, std::function<QRect()> caret);

    QList<Display> displays() override;
    // The caret's anchor (see caretAnchor()).
    QPointF pointerPosition() override;
    QCoro::Task<ScreenImage> grabRegion(Display display, QRect region) override;
    QCoro::Task<ScreenImage> grabDisplay(Display display) override;

private:
    QCoro::Task<ScreenImage> grab(QRect global, QSize size);

    std::shared_ptr<PortalCapture> m_capture;
    std::function<QRect()> m_caret;
};

// Where the screen bands are read around: the caret's horizontal middle at its bottom edge,
// where a pointer resting on the typed line would be; the middle of the first display when the
// client reports no caret (all zeros); the origin when there is no display either.
QPointF caretAnchor(QRect caret, const QList<Display> &displays);

// The rectangle all displays span: what the portal's screenshot shows.
QRect desktopBounds(const QList<Display> &displays);

// The pixels of a screenshot of `desktop` (global points) that show `region` (global points),
// whatever scale the compositor rendered the screenshot at (HiDPI and fractional scales give
// more pixels than points). Rounded outwards, cut to the image; empty when none of it is shown.
QRect screenshotPixels(QRect desktop, QSize image, QRect region);

} // namespace platform::desktop
