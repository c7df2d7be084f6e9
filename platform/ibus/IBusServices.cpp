#include "platform/ibus/IBusServices.h"

#include "platform/desktop/portal/PortalAccessChecks.h"
#include "platform/desktop/portal/PortalScreenSource.h"
#include "platform/ibus/AtspiFocusTracker.h"
#include "platform/ibus/IBusAccessChecks.h"
#include "platform/ibus/IBusEngineService.h"
#include "platform/ibus/IBusKeySource.h"
#include "platform/ibus/IBusLayouts.h"
#include "platform/ibus/IBusTextCommitter.h"
#include "platform/ibus/SessionClipboard.h"

namespace platform::ibus {

Services createServices(const QString &executable, desktop::AccessibilityBusService::RunningApplications runningApplications)
{
    auto service = std::make_shared<IBusEngineService>(engineLayouts(configuredXkbSources()), executable);
    Services services;
    services.keySource = std::make_shared<IBusKeySource>(service);
    // The screen through the desktop portal, read around the caret the field reports.
    auto portal = std::make_shared<desktop::PortalCapture>();
    services.access = std::make_shared<desktop::PortalAccessChecks>(std::make_shared<IBusAccessChecks>(service), portal);
    services.screenSource = std::make_shared<desktop::PortalScreenSource>(portal, [service] { return service->state().cursorRect; });
    services.textCommitter = std::make_shared<IBusTextCommitter>(service);
    // IBus names only the compositor as its client on Wayland: the application and its window
    // come from the accessibility bus.
    auto focus = std::make_shared<AtspiFocusTracker>();
    services.focus = focus;
    services.windows = focus;
    // The input method hears every move between fields at once, whether or not the
    // applications speak to the accessibility bus.
    service->setFocusHandler([weak = std::weak_ptr<AtspiFocusTracker>(focus)] {
        if (const auto tracker = weak.lock())
            tracker->fieldFocusMoved();
    });
    // The same session-bus switch as on X11 (it names the applications started before it only
    // where the caller can see them: an X display at hand).
    services.accessibility = std::make_shared<desktop::AccessibilityBusService>(std::move(runningApplications));
    // QClipboard: the fallback for a reply the input method cannot place.
    services.clipboard = std::make_shared<SessionClipboard>();
    return services;
}

} // namespace platform::ibus
