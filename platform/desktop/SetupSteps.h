#pragma once

#include "platform/desktop/DesktopKind.h"

#include <QString>

namespace platform::desktop {

// What the user does once on this desktop so that its input method hands Vireot the keys of the
// focused field, as one sentence for the main window: GNOME's input sources, KDE's virtual
// keyboard setting, the IBus modules elsewhere (sway and other wlroots compositors included,
// where Vireot then picks its own engine).
QString inputMethodSetup(DesktopKind kind);

// The same sentence to follow a colon in a log line: its first letter in lower case.
QString inputMethodSetupInline(DesktopKind kind);

} // namespace platform::desktop
