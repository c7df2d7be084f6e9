#include "platform/ibus/IBusServices.h"

#include "platform/ibus/IBusAccessChecks.h"
#include "platform/ibus/IBusEngineService.h"
#include "platform/ibus/IBusKeySource.h"
#include "platform/ibus/IBusLayouts.h"
#include "platform/ibus/IBusTextCommitter.h"
#include "platform/wayland/AtspiFocusTracker.h"
#include "platform/wayland/WaylandSession.h"

namespace platform::ibus {

Services createServices(const QString &executable, desktop::AccessibilityBusService::RunningApplications runningApplications)
{
    auto service = std::make_shared<IBusEngineService>(engineLayouts(configuredXkbSources()), executable);
    const desktop::DesktopKind desktop = desktop::currentDesktop();
    // What every Wayland route shares, with the engine's own checks and the caret the field reports.
    wayland::Session session = wayland::startSession(
        std::make_shared<IBusAccessChecks>(service, desktop), [service] { return service->state().cursorRect; },
        std::move(runningApplications));
    Services services = std::move(session.services);
    services.keySource = std::make_shared<IBusKeySource>(service, engineChoiceOn(desktop));
    services.textCommitter = std::make_shared<IBusTextCommitter>(service);
    // The input method hears every move between fields at once, whether or not the
    // applications speak to the accessibility bus.
    service->keys().setFocusHandler([weak = std::weak_ptr<wayland::AtspiFocusTracker>(session.focus)] {
        if (const auto tracker = weak.lock())
            tracker->fieldFocusMoved();
    });
    return services;
}

} // namespace platform::ibus
