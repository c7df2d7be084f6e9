#include "platform/waylandim/InputMethodServices.h"

#include "platform/wayland/AtspiFocusTracker.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/waylandim/CompositorConnection.h"
#include "platform/waylandim/InputMethodAccessChecks.h"
#include "platform/waylandim/InputMethodKeySource.h"
#include "platform/waylandim/InputMethodService.h"
#include "platform/waylandim/InputMethodTextCommitter.h"

namespace platform::waylandim {

Services createServices(desktop::AccessibilityBusService::RunningApplications runningApplications)
{
    auto service = std::make_shared<InputMethodService>(releaseCompositorConnection());
    // The input method is not told where the caret is on screen.
    wayland::Session session = wayland::startSession(std::make_shared<InputMethodAccessChecks>(service),
                                                     [] { return QRect(); }, std::move(runningApplications));
    Services services = std::move(session.services);
    services.keySource = std::make_shared<InputMethodKeySource>(service);
    services.textCommitter = std::make_shared<InputMethodTextCommitter>(service);
    // The input method hears every move between fields at once, whether or not the
    // applications speak to the accessibility bus.
    service->keys().setFocusHandler([weak = std::weak_ptr<wayland::AtspiFocusTracker>(session.focus)] {
        if (const auto tracker = weak.lock())
            tracker->fieldFocusMoved();
    });
    return services;
}

} // namespace platform::waylandim
