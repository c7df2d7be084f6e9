#pragma once

#include "platform/desktop/AppIdentity.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

#include <optional>

namespace platform::desktop {

// The installed applications' desktop entries, looked up by the identity of a window: its
// application id, its Flatpak id, a StartupWMClass naming its class, or an entry id equal to
// its class. Read once on first use, and again when a lookup misses and the index is older
// than a minute (an application was installed meanwhile).
class DesktopEntries
{
public:
    // Folders holding .desktop files, most important first; by default the XDG applications
    // folders.
    explicit DesktopEntries(QStringList applicationDirs = standardApplicationDirs());

    static QStringList standardApplicationDirs();

    std::optional<DesktopEntryInfo> find(const WindowIdentity &window);

private:
    std::optional<DesktopEntryInfo> lookUp(const WindowIdentity &window) const;
    void scan();

    QStringList m_dirs;
    QHash<QString, DesktopEntryInfo> m_byId;        // lower-cased id
    QHash<QString, DesktopEntryInfo> m_byWmClass;   // lower-cased StartupWMClass
    QElapsedTimer m_scanned;
};

} // namespace platform::desktop
