#include "platform/x11/X11Services.h"

namespace platform::x11 {

Services createServices()
{
    Services services;
    return services;
}

} // namespace platform::x11
