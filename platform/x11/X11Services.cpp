#include "platform/x11/X11Services.h"
#include "platform/x11/X11ScreenSource.h"

namespace platform::x11 {

Services createServices()
{
    Services services;
    services.screenSource = std::make_shared<X11ScreenSource>();
    return services;
}

} // namespace platform::x11
