#pragma once

#include "platform/Services.h"
#include "platform/desktop/AccessibilityBusService.h"

#include <QString>

namespace platform::ibus {

// The services of a session whose input method is IBus (GNOME, Wayland or X11; sway and other
// Wayland desktops through the toolkits' IBus modules): keys and
// replacement through Vireot's engine, served in this process. `executable` is the command the
// daemon would start for the engine; `runningApplications` names the applications started before
// the accessibility switch, where the caller can see them (none when empty).
Services createServices(const QString &executable,
                        desktop::AccessibilityBusService::RunningApplications runningApplications = {});

} // namespace platform::ibus
