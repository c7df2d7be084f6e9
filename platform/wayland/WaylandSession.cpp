#include "platform/wayland/WaylandSession.h"

#include "platform/desktop/portal/PortalAccessChecks.h"
#include "platform/desktop/portal/PortalScreenSource.h"
#include "platform/wayland/AtspiFocusTracker.h"
#include "platform/wayland/SessionClipboard.h"

namespace platform::wayland {

Session startSession(std::shared_ptr<AccessChecks> routeAccess, std::function<QRect()> caret,
                     desktop::AccessibilityBusService::RunningApplications runningApplications)
{
    Session session;
    Services &services = session.services;
    // The screen through the desktop portal, read around the caret the field reports.
    auto portal = std::make_shared<desktop::PortalCapture>();
    services.access = std::make_shared<desktop::PortalAccessChecks>(std::move(routeAccess), portal);
    services.screenSource = std::make_shared<desktop::PortalScreenSource>(portal, std::move(caret));
    // The input method names only the compositor as its client: the application and its window
    // come from the accessibility bus.
    session.focus = std::make_shared<AtspiFocusTracker>();
    services.focus = session.focus;
    services.windows = session.focus;
    // The same session-bus switch as on X11 (it names the applications started before it only
    // where the caller can see them: an X display at hand).
    services.accessibility = std::make_shared<desktop::AccessibilityBusService>(std::move(runningApplications));
    // QClipboard: the fallback for a reply the input method cannot place.
    services.clipboard = std::make_shared<SessionClipboard>();
    return session;
}

} // namespace platform::wayland
