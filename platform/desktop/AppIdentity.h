#pragma once

#include <QString>

#include <optional>

namespace platform::desktop {

// What a window tells about the application that owns it.
struct WindowIdentity
{
    QString instance;         // first WM_CLASS string
    QString windowClass;      // second WM_CLASS string
    QString gtkApplicationId; // _GTK_APPLICATION_ID
    QString flatpakId;        // the Flatpak application the owning process runs in
};

// A desktop entry found for the window: its id (file name without ".desktop") and its name
// in the user's language.
struct DesktopEntryInfo
{
    QString id;
    QString name;
};

// org.gnome.Evolution, com.google.Chrome: at least three dot-separated parts.
bool isReverseDnsId(const QString &id);

// The well-known application id for a WM_CLASS string or an app id that differs from it, or
// empty: firefox-esr -> org.mozilla.firefox, google-chrome -> com.google.Chrome, ...
QString aliasFor(const QString &classOrId);

// The app id: the reverse-DNS id where the application has one (GTK
// application id, Flatpak id, desktop entry id), else the class mapped through the alias
// table, else the class itself. Absent when the window has no class at all.
std::optional<QString> appIdFor(const WindowIdentity &window, const std::optional<DesktopEntryInfo> &entry);

// The desktop entry's name, else the class.
std::optional<QString> applicationNameFor(const WindowIdentity &window, const std::optional<DesktopEntryInfo> &entry);

} // namespace platform::desktop
