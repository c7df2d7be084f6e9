#include "platform/x11/X11Services.h"

#include "platform/desktop/AccessibilityBusService.h"
#include "platform/x11/X11AccessChecks.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11FocusTracker.h"
#include "platform/x11/X11FocusedText.h"
#include "platform/x11/X11KeyInjector.h"
#include "platform/x11/X11KeySource.h"
#include "platform/x11/X11ScreenSource.h"
#include "platform/x11/X11SessionQueries.h"
#include "platform/x11/X11WindowInfo.h"

namespace platform::x11 {

Services createServices()
{
    Services services;
    services.keySource = std::make_shared<X11KeySource>();
    services.access = std::make_shared<X11AccessChecks>();
    // The session's switch; the applications started before it are those with an X window.
    services.accessibility = std::make_shared<desktop::AccessibilityBusService>(&runningApplications);
    services.keyInjector = std::make_shared<X11KeyInjector>();
    services.clipboard = std::make_shared<X11Clipboard>();
    services.windows = std::make_shared<X11WindowInfo>();
    services.screenSource = std::make_shared<X11ScreenSource>();
    auto focus = std::make_shared<X11FocusTracker>();
    services.focusedText = std::make_shared<X11FocusedText>(focus);
    services.focus = std::move(focus);
    return services;
}

} // namespace platform::x11
