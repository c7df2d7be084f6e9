#pragma once

#include "platform/AccessChecks.h"
#include "platform/BlockingWorker.h"
#include "platform/ScreenSource.h"

#include <QRect>

#include <functional>
#include <memory>

namespace platform::wayland {

// A compositor's own way to read the screen (KWin's ScreenShot2, wlroots' screencopy). Every
// call blocks until the compositor answered or gave up, so it runs on a worker, never on the UI
// thread; one worker calls it at a time.
class CompositorCapture
{
public:
    virtual ~CompositorCapture() = default;

    // Whether this compositor offers the interface at all; where it does not, the desktop
    // portal reads the screen instead.
    virtual bool available() = 0;
    // Whether Vireot may read the screen through it, and why not.
    virtual ScreenAccess access() = 0;
    // The pixels of `global` (points in the desktop's coordinates), at the compositor's own
    // resolution for it.
    virtual ScreenImage grab(QRect global) = 0;
};

// Screen text near the caret through a compositor's own capture: the region asked for, read
// around the caret rectangle the focused field reports to the input method (see
// desktop::caretAnchor()), with the desktop portal (`fallback`) where the compositor does not
// offer its interface. Main thread; every capture runs on a worker of its own.
class CompositorScreenSource : public ScreenSource
{
public:
    CompositorScreenSource(std::shared_ptr<CompositorCapture> capture, std::shared_ptr<ScreenSource> fallback,
                           std::function<QRect()> caret);

    QList<Display> displays() override;
    QPointF pointerPosition() override;
    QCoro::Task<ScreenImage> grabRegion(Display display, QRect region) override;
    QCoro::Task<ScreenImage> grabDisplay(Display display) override;

private:
    QCoro::Task<ScreenImage> grab(QRect global, QSize size);
    QCoro::Task<bool> available();

    std::shared_ptr<CompositorCapture> m_capture;
    std::shared_ptr<ScreenSource> m_fallback;
    std::function<QRect()> m_caret;
    std::shared_ptr<BlockingWorker> m_worker;
};

// Access with a compositor's own capture: input access as the route's checks say, screen
// access as the compositor answers, or as `fallback` (the portal's checks) says where the
// compositor does not offer its interface.
class CompositorAccessChecks : public AccessChecks
{
public:
    CompositorAccessChecks(std::shared_ptr<AccessChecks> input, std::shared_ptr<CompositorCapture> capture,
                           std::shared_ptr<AccessChecks> fallback);

    QCoro::Task<InputAccess> checkInputAccess() override;
    QCoro::Task<InputAccess> requestInputAccess() override;
    QCoro::Task<bool> hasScreenAccess() override;
    QCoro::Task<ScreenAccess> checkScreenAccess() override;
    QCoro::Task<ScreenCaptureAttempt> attemptScreenCapture() override;

private:
    std::shared_ptr<AccessChecks> m_input;
    std::shared_ptr<CompositorCapture> m_capture;
    std::shared_ptr<AccessChecks> m_fallback;
    std::shared_ptr<BlockingWorker> m_worker;
};

} // namespace platform::wayland
