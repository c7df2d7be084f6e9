#pragma once

#include "platform/Services.h"
#include "platform/desktop/AccessibilityBusService.h"
#include "platform/desktop/DesktopKind.h"
#include "platform/ibus/IBusEngineService.h"

#include <QString>

namespace platform::ibus {

// Who chooses Vireot's engine on a desktop: the user where it lists input sources to pick from
// (GNOME, KDE), Vireot itself where none does (sway and other wlroots compositors, and desktops
// Vireot does not know).
EngineChoice engineChoiceOn(desktop::DesktopKind desktop);

// The services of a session whose input method is IBus (GNOME, Wayland or X11; sway and other
// Wayland desktops through the toolkits' IBus modules): keys and
// replacement through Vireot's engine, served in this process. `executable` is the command the
// daemon would start for the engine; `runningApplications` names the applications started before
// the accessibility switch, where the caller can see them (none when empty).
Services createServices(const QString &executable,
                        desktop::AccessibilityBusService::RunningApplications runningApplications = {});

} // namespace platform::ibus
