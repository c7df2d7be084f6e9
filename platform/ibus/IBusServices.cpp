#include "platform/ibus/IBusServices.h"

#include "platform/ibus/IBusAccessChecks.h"
#include "platform/ibus/IBusEngineService.h"
#include "platform/ibus/IBusKeySource.h"
#include "platform/ibus/IBusLayouts.h"
#include "platform/ibus/IBusTextCommitter.h"
#include "platform/wayland/AtspiFocusTracker.h"
#include "platform/wayland/WaylandSession.h"

namespace platform::ibus {

EngineChoice engineChoiceOn(desktop::DesktopKind desktop)
{
    switch (desktop) {
    case desktop::DesktopKind::Gnome:
    case desktop::DesktopKind::Kde:
        return EngineChoice::User;
    case desktop::DesktopKind::Sway:
    case desktop::DesktopKind::Other:
        break;
    }
    return EngineChoice::Vireot;
}

Services createServices(const QString &executable, desktop::AccessibilityBusService::RunningApplications runningApplications)
{
    auto service = std::make_shared<IBusEngineService>(engineLayouts(configuredXkbSources()), executable);
    const EngineChoice choice = engineChoiceOn(desktop::currentDesktop());
    // What every Wayland route shares, with the engine's own checks and the caret the field reports.
    wayland::Session session = wayland::startSession(
        std::make_shared<IBusAccessChecks>(service, choice), [service] { return service->state().cursorRect; },
        std::move(runningApplications));
    Services services = std::move(session.services);
    services.keySource = std::make_shared<IBusKeySource>(service, choice);
    services.textCommitter = std::make_shared<IBusTextCommitter>(service);
    // The input method hears every move between fields at once, whether or not the
    // applications speak to the accessibility bus.
    service->setFocusHandler([weak = std::weak_ptr<wayland::AtspiFocusTracker>(session.focus)] {
        if (const auto tracker = weak.lock())
            tracker->fieldFocusMoved();
    });
    return services;
}

} // namespace platform::ibus
