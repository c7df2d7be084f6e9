#include "platform/wayland/WaylandSession.h"

#include "platform/desktop/DesktopKind.h"
#include "platform/desktop/portal/PortalAccessChecks.h"
#include "platform/desktop/portal/PortalScreenSource.h"
#include "platform/wayland/AtspiFocusTracker.h"
#include "platform/wayland/CompositorScreen.h"
#include "platform/wayland/CompositorWindows.h"
#include "platform/wayland/KWinScreenshot.h"
#include "platform/wayland/KWinWindows.h"
#include "platform/wayland/SessionClipboard.h"
#include "platform/wayland/SwayWindows.h"
#include "platform/wayland/WlrScreencopy.h"

namespace platform::wayland {

Session startSession(std::shared_ptr<AccessChecks> routeAccess, std::function<QRect()> caret,
                     desktop::AccessibilityBusService::RunningApplications runningApplications)
{
    Session session;
    Services &services = session.services;
    const desktop::DesktopKind kind = desktop::currentDesktop();
    // The screen read around the caret the field reports: through the compositor's own capture
    // on KWin and sway (the portal's fails there without a screen-cast service), the desktop
    // portal elsewhere and wherever the compositor turns out not to offer its own.
    auto portal = std::make_shared<desktop::PortalCapture>();
    auto portalAccess = std::make_shared<desktop::PortalAccessChecks>(routeAccess, portal);
    auto portalScreen = std::make_shared<desktop::PortalScreenSource>(portal, caret);
    std::shared_ptr<CompositorCapture> capture;
    if (kind == desktop::DesktopKind::Kde)
        capture = std::make_shared<KWinScreenshot>();
    else if (kind == desktop::DesktopKind::Sway)
        capture = std::make_shared<WlrScreencopy>();
    if (capture) {
        services.access = std::make_shared<CompositorAccessChecks>(std::move(routeAccess), capture, portalAccess);
        services.screenSource = std::make_shared<CompositorScreenSource>(capture, portalScreen, std::move(caret));
    } else {
        services.access = portalAccess;
        services.screenSource = portalScreen;
    }
    // The input method names only the compositor as its client: the field, its role and the
    // browser's page come from the accessibility bus; the application and window in front from
    // the compositor itself where it tells them (KWin, sway), else from the accessibility bus too.
    session.focus = std::make_shared<AtspiFocusTracker>();
    services.focus = session.focus;
    services.windows = session.focus;
    std::shared_ptr<CompositorWindowSource> compositor;
    if (kind == desktop::DesktopKind::Kde)
        compositor = std::make_shared<KWinWindows>();
    else if (kind == desktop::DesktopKind::Sway)
        compositor = std::make_shared<SwayWindows>();
    if (compositor)
        services.windows = std::make_shared<CompositorWindowInfo>(std::move(compositor), session.focus);
    // The same session-bus switch as on X11 (it names the applications started before it only
    // where the caller can see them: an X display at hand).
    services.accessibility = std::make_shared<desktop::AccessibilityBusService>(std::move(runningApplications));
    // QClipboard: the fallback for a reply the input method cannot place.
    services.clipboard = std::make_shared<SessionClipboard>();
    return session;
}

} // namespace platform::wayland
