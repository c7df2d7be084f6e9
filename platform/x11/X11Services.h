#pragma once

#include "platform/Services.h"

namespace platform::x11 {

// The X11 implementations of every platform service, for main() to install as the defaults.
Services createServices();

} // namespace platform::x11
