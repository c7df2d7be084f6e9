/*
 * Maps an XDG_CURRENT_DESKTOP value and whether SWAYSOCK is set to a DesktopKind, taking the first
 * name in the list it recognises.
 */
#include "platform/desktop/DesktopKind.h"

#include <QStringList>
#include <QtGlobal>

namespace platform::desktop {

DesktopKind desktopKindFor(const QString &currentDesktop, bool swaySocket)
{
    // Empty entries are dropped, so "::KDE" reads the same as "KDE".
    const QStringList names = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        // "ubuntu:GNOME", "GNOME-Flashback:GNOME", "Budgie:GNOME": the GNOME input sources.
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return DesktopKind::Gnome;
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return DesktopKind::Kde;
        // Every name is compared case-insensitively, and list order decides: "sway:GNOME" gives
        // Sway, "GNOME:sway" gives Gnome.
        for (const char *wlroots : {"sway", "wlroots", "Hyprland", "river", "Wayfire", "labwc"}) {
            if (name.compare(QLatin1String(wlroots), Qt::CaseInsensitive) == 0)
                return DesktopKind::Sway;
        }
    }
    // SWAYSOCK matters only when no listed name is known; "GNOME" with SWAYSOCK set is still
    // Gnome.
    return swaySocket ? DesktopKind::Sway : DesktopKind::Other;
}

DesktopKind currentDesktop()
{
    return desktopKindFor(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), qEnvironmentVariableIsSet("SWAYSOCK"));
}

} // namespace platform::desktop
