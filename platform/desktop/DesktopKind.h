#pragma once

#include <QString>

namespace platform::desktop {

// The desktops whose own ways of reaching an input method Vireot knows: each has its own
// set-up steps, its own source of the window in front and its own screenshot interface.
enum class DesktopKind {
    Gnome,
    Kde,
    Sway, // sway and the other wlroots compositors
    Other,
};

// The desktop named by the session's XDG_CURRENT_DESKTOP (a colon-separated list, most specific
// first), or sway's IPC socket where the list names none Vireot knows.
DesktopKind currentDesktop();
// The same for a given XDG_CURRENT_DESKTOP value and whether SWAYSOCK is set.
DesktopKind desktopKindFor(const QString &currentDesktop, bool swaySocket);

} // namespace platform::desktop
