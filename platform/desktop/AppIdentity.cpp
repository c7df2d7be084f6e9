/*
 * Derives an application's id and display name from what its window exposes (the two WM_CLASS
 * strings, the GTK application id, the Flatpak id) and from an optional desktop entry. appIdFor
 * prefers a reverse-DNS id, maps it or the raw class names through a fixed alias table onto
 * well-known ids, and otherwise falls back to the class or the instance. applicationNameFor
 * prefers the desktop entry's name over the class names.
 */
#include "platform/desktop/AppIdentity.h"

#include <QHash>
#include <QStringList>

namespace platform::desktop {

bool isReverseDnsId(const QString &id)
{
    // Example: "org.gnome.Evolution" splits into three parts and passes; a one-word class fails;
    // "a..b.c" has an empty part and fails.
    const QStringList parts = id.split(u'.');
    if (parts.size() < 3)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.contains(u' ') || part.contains(u'/'))
            return false;
    }
    // The loop above guarantees the first part is non-empty, so front() is valid; an id whose
    // first part starts with a digit fails here.
    return parts.front().front().isLetter();
}

QString aliasFor(const QString &classOrId)
{
    // Keys are lower case: WM_CLASS capitalisation differs between versions of the same
    // browser (Google-chrome, google-chrome). The values are the ids the application lists use.
    static const QHash<QString, QString> aliases = {
        {u"firefox"_qs, u"org.mozilla.firefox"_qs},
        {u"firefox-esr"_qs, u"org.mozilla.firefox"_qs},
        {u"chromium"_qs, u"org.chromium.Chromium"_qs},
        {u"chromium-browser"_qs, u"org.chromium.Chromium"_qs},
        {u"google-chrome"_qs, u"com.google.Chrome"_qs},
        {u"google-chrome-stable"_qs, u"com.google.Chrome"_qs},
        {u"google-chrome-beta"_qs, u"com.google.Chrome"_qs},
        {u"google-chrome-unstable"_qs, u"com.google.Chrome"_qs},
        {u"brave-browser"_qs, u"com.brave.Browser"_qs},
        {u"microsoft-edge"_qs, u"com.microsoft.edgemac"_qs},
        {u"microsoft-edge-stable"_qs, u"com.microsoft.edgemac"_qs},
        {u"microsoft-edge-beta"_qs, u"com.microsoft.edgemac"_qs},
        {u"microsoft-edge-dev"_qs, u"com.microsoft.edgemac"_qs},
        {u"opera"_qs, u"com.operasoftware.Opera"_qs},
        {u"thunderbird"_qs, u"com.mozilla.thunderbird"_qs},
        // Flatpak ids of the same applications that differ from the well-known ids.
        {u"com.microsoft.edge"_qs, u"com.microsoft.edgemac"_qs},
        {u"org.mozilla.thunderbird"_qs, u"com.mozilla.thunderbird"_qs},
        {u"com.opera.opera"_qs, u"com.operasoftware.Opera"_qs},
    };
    // Any name not in the table gives an empty string. The lookup ignores case, so a capitalised
    // class finds the same entry as its lower-case form.
    return aliases.value(classOrId.toLower());
}

namespace {

std::optional<QString> reverseDnsIdFor(const WindowIdentity &window, const std::optional<DesktopEntryInfo> &entry)
{
    // The order sets priority: the GTK application id, then the Flatpak id, then the desktop entry
    // id. Empty strings fail isReverseDnsId and are skipped.
    for (const QString &id : {window.gtkApplicationId, window.flatpakId, entry ? entry->id : QString()}) {
        if (isReverseDnsId(id))
            return id;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> appIdFor(const WindowIdentity &window, const std::optional<DesktopEntryInfo> &entry)
{
    if (const auto id = reverseDnsIdFor(window, entry)) {
        const QString alias = aliasFor(*id);
        // A reverse-DNS id found in the table is replaced by its well-known id; one not in the
        // table is kept unchanged.
        return alias.isEmpty() ? *id : alias;
    }
    // Without a reverse-DNS id, an alias for the class wins over one for the instance, and either
    // one wins over the raw class.
    for (const QString &name : {window.windowClass, window.instance}) {
        const QString alias = aliasFor(name);
        if (!alias.isEmpty())
            return alias;
    }
    if (!window.windowClass.isEmpty())
        return window.windowClass;
    if (!window.instance.isEmpty())
        return window.instance;
    return std::nullopt;
}

std::optional<QString> applicationNameFor(const WindowIdentity &window, const std::optional<DesktopEntryInfo> &entry)
{
    if (entry && !entry->name.isEmpty())
        return entry->name;
    if (!window.windowClass.isEmpty())
        return window.windowClass;
    if (!window.instance.isEmpty())
        return window.instance;
    return std::nullopt;
}

} // namespace platform::desktop
