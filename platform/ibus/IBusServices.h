#pragma once

#include "platform/Services.h"

#include <QString>

namespace platform::ibus {

// The services of a session whose input method is IBus (GNOME, Wayland or X11): keys and
// replacement through Vireot's engine, served in this process. `executable` is the command the
// daemon would start for the engine.
Services createServices(const QString &executable);

} // namespace platform::ibus
