#pragma once

#include "platform/Services.h"
#include "platform/desktop/AccessibilityBusService.h"

namespace platform::waylandim {

// The services of a session whose compositor started Vireot as its input method (KDE Plasma:
// KWin's Virtual Keyboard setting): keys and replacement through the compositor's input method
// interface, over the connection the compositor handed this process (CompositorConnection.h);
// focus, windows, screen and clipboard as every Wayland route has them.
Services createServices(desktop::AccessibilityBusService::RunningApplications runningApplications = {});

} // namespace platform::waylandim
