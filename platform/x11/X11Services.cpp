#include "platform/x11/X11Services.h"
#include "platform/x11/X11ScreenSource.h"

#include "platform/x11/X11WindowInfo.h"

namespace platform::x11 {

Services createServices()
{
    Services services;
    services.windows = std::make_shared<X11WindowInfo>();
    services.screenSource = std::make_shared<X11ScreenSource>();
    return services;
}

} // namespace platform::x11
