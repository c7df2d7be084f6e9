/*
 * Builds two lower-cased tables from the .desktop files under the given folders, one keyed by
 * desktop file id and one by StartupWMClass, and answers window identities from them. find() scans
 * on first use and asks lookUp(); on a miss it rescans once if the last scan is more than a minute
 * old, then asks again. scan() empties both tables before refilling them, so entries removed from
 * disk disappear as well. parse() reads each file, keeping only the localized name, the window
 * class and the hidden flag of its [Desktop Entry] group.
 */
#include "platform/desktop/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>

namespace platform::desktop {

namespace {

// Milliseconds since the last scan after which a miss rescans; a hit never rescans.
constexpr qint64 rescanAfterMs = 60'000;

// What parse() takes from one file; all fields stay empty when the file cannot be opened.
struct ParsedEntry
{
    QString name;
    QString wmClass;
    bool hidden = false;
};

// The keys this index needs from the [Desktop Entry] group, the name in the user's language.
ParsedEntry parse(const QString &path, const QStringList &nameKeys)
{
    ParsedEntry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inMainGroup = false;
    // The index in nameKeys of the name kept so far; starting past the end lets any listed key win
    // first. With Name[de_CH], Name[de], Name: reading "Name" then "Name[de]" gives ranks 2 then
    // 1, and a later "Name" no longer replaces the German one.
    int nameRank = int(nameKeys.size());
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // A second group after the main one ends the read, so keys of action groups never
            // count.
            if (inMainGroup)
                break;
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without '=' (-1) and lines with an empty key (0).
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        const qsizetype rank = nameKeys.indexOf(key);
        if (rank >= 0 && rank < nameRank) {
            entry.name = value;
            nameRank = int(rank);
        } else if (key == u"StartupWMClass") {
            entry.wmClass = value;
        } else if (key == u"Hidden" && value == u"true") {
            entry.hidden = true; // a deleted entry; NoDisplay ones still name their application
        }
    }
    return entry;
}

QStringList localizedNameKeys()
{
    // Name[de_CH], Name[de], Name: the most specific one present wins.
    const QString locale = QLocale().name(); // the default locale, "de_CH"
    QStringList keys;
    // For the "C" locale or an empty name only the plain Name key is tried.
    if (!locale.isEmpty() && locale != u"C") {
        keys << u"Name[%1]"_qs.arg(locale);
        const QString language = locale.section(u'_', 0, 0);
        // A locale without '_', such as "de", is its own language; adding it again would list the
        // same key twice.
        if (language != locale)
            keys << u"Name[%1]"_qs.arg(language);
    }
    keys << u"Name"_qs;
    return keys;
}

} // namespace

DesktopEntries::DesktopEntries(QStringList applicationDirs)
    : m_dirs(std::move(applicationDirs))
{
}

QStringList DesktopEntries::standardApplicationDirs()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

void DesktopEntries::scan()
{
    // Both tables are rebuilt from scratch each scan.
    m_byId.clear();
    m_byWmClass.clear();
    const QStringList nameKeys = localizedNameKeys();
    for (const QString &dirPath : std::as_const(m_dirs)) {
        const QDir dir(dirPath);
        QDirIterator it(dirPath, {u"*.desktop"_qs}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The desktop file id: the path below the folder, with '/' turned into '-'.
            QString id = dir.relativeFilePath(path);
            id.chop(int(qstrlen(".desktop")));
            id.replace(u'/', u'-');
            const QString key = id.toLower();
            // The key is lower-cased, so ids differing only in case also collide, the first one
            // found being kept.
            if (m_byId.contains(key))
                continue; // an earlier folder overrides a later one
            const ParsedEntry parsed = parse(path, nameKeys);
            // A hidden entry goes into neither table.
            if (parsed.hidden)
                continue;
            const DesktopEntryInfo info{id, parsed.name};
            m_byId.insert(key, info);
            // The first StartupWMClass seen wins, compared lower-cased; both tables hold the same
            // info for an entry.
            if (!parsed.wmClass.isEmpty() && !m_byWmClass.contains(parsed.wmClass.toLower()))
                m_byWmClass.insert(parsed.wmClass.toLower(), info);
        }
    }
    // Restarts the timer, which also marks the index as scanned.
    m_scanned.start();
}

std::optional<DesktopEntryInfo> DesktopEntries::lookUp(const WindowIdentity &window) const
{
    // Ids first, then classes matched against StartupWMClass, then classes matched against entry
    // ids; empty names are skipped at every step.
    for (const QString &id : {window.gtkApplicationId, window.flatpakId}) {
        if (!id.isEmpty()) {
            if (const auto it = m_byId.constFind(id.toLower()); it != m_byId.cend())
                return *it;
        }
    }
    for (const QString &name : {window.windowClass, window.instance}) {
        if (!name.isEmpty()) {
            if (const auto it = m_byWmClass.constFind(name.toLower()); it != m_byWmClass.cend())
                return *it;
        }
    }
    // Last resort: a class equal to an entry id, so a window of class "firefox" finds
    // firefox.desktop without a StartupWMClass.
    for (const QString &name : {window.windowClass, window.instance}) {
        if (!name.isEmpty()) {
            if (const auto it = m_byId.constFind(name.toLower()); it != m_byId.cend())
                return *it;
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntryInfo> DesktopEntries::find(const WindowIdentity &window)
{
    // An invalid timer means no scan has run yet.
    if (!m_scanned.isValid())
        scan();
    auto found = lookUp(window);
    // Only a miss on an index older than rescanAfterMs rescans, so repeated misses cost at most
    // one scan a minute.
    if (!found && m_scanned.elapsed() > rescanAfterMs) {
        scan();
        found = lookUp(window);
    }
    return found;
}

} // namespace platform::desktop
