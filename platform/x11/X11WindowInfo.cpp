#include "platform/x11/X11WindowInfo.h"

#include "platform/desktop/AtspiClient.h"

#include <QFile>

#include <array>
#include <cstring>

namespace platform::x11 {

struct X11WindowInfo::Atoms
{
    xcb_atom_t netActiveWindow = XCB_NONE;
    xcb_atom_t netWmName = XCB_NONE;
    xcb_atom_t netWmPid = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t compoundText = XCB_NONE;
    xcb_atom_t gtkApplicationId = XCB_NONE;
    xcb_atom_t atSpiBus = XCB_NONE;
};

struct X11WindowInfo::ActiveApplication
{
    xcb_window_t window = 0;
    FrontmostApplication app;
};

namespace {

// Long enough for any title or class; longer values are cut.
constexpr uint32_t maxPropertyLongs = 4096;

using PropertyReply = XcbReply<xcb_get_property_reply_t>;

xcb_get_property_cookie_t requestProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                          xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY)
{
    return xcb_get_property(c, 0, window, property, type, 0, maxPropertyLongs);
}

QByteArray propertyBytes(const xcb_get_property_reply_t *reply)
{
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                      xcb_get_property_value_length(reply));
}

std::optional<uint32_t> propertyCardinal(const xcb_get_property_reply_t *reply)
{
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

// The application id of the Flatpak sandbox a process runs in, from the sandbox's own
// description of itself; empty outside a sandbox.
QString flatpakIdOf(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile info(u"/proc/%1/root/.flatpak-info"_qs.arg(pid));
    if (!info.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inApplication = false;
    while (!info.atEnd()) {
        const QString line = QString::fromUtf8(info.readLine()).trimmed();
        if (line.startsWith(u'['))
            inApplication = line == u"[Application]";
        else if (inApplication && line.startsWith(u"name="))
            return line.mid(5);
    }
    return {};
}

} // namespace

X11WindowInfo::X11WindowInfo(QByteArray displayName, QStringList applicationDirs, std::chrono::milliseconds budget)
    : m_displayName(std::move(displayName))
    , m_budget(budget)
    , m_desktopEntries(std::move(applicationDirs))
{
    m_atspi = std::make_unique<desktop::AtspiClient>(
        [this](Deadline deadline) { return m_atoms ? rootStringProperty(m_atoms->atSpiBus, deadline) : std::nullopt; });
    connect(deadline());
}

X11WindowInfo::~X11WindowInfo()
{
    m_atspi.reset();
    disconnect();
}

Deadline X11WindowInfo::deadline() const
{
    return std::chrono::steady_clock::now() + m_budget;
}

void X11WindowInfo::disconnect()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_atoms.reset();
    m_root = 0;
}

bool X11WindowInfo::connect(Deadline deadline)
{
    if (m_connection && !xcb_connection_has_error(m_connection) && m_atoms)
        return true;
    disconnect();
    int screenNumber = 0;
    m_connection = xcb_connect(m_displayName.isEmpty() ? nullptr : m_displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        disconnect();
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        disconnect();
        return false;
    }
    m_root = screens.data->root;

    static constexpr std::array<const char *, 7> names = {
        "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "_NET_WM_PID", "UTF8_STRING",
        "COMPOUND_TEXT", "_GTK_APPLICATION_ID", "AT_SPI_BUS",
    };
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, names.size()> atoms{};
    for (size_t i = 0; i < names.size(); ++i) {
        const auto reply = boundedReply<xcb_intern_atom_reply_t>(m_connection, cookies[i], deadline);
        if (!reply) {
            disconnect();
            return false;
        }
        atoms[i] = reply->atom;
    }
    m_atoms = std::make_unique<Atoms>(Atoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6]});
    return true;
}

xcb_window_t X11WindowInfo::activeWindow()
{
    return activeWindow(deadline());
}

xcb_window_t X11WindowInfo::activeWindow(Deadline deadline)
{
    if (!connect(deadline))
        return 0;
    const auto reply = boundedReply<xcb_get_property_reply_t>(
        m_connection, requestProperty(m_connection, m_root, m_atoms->netActiveWindow, XCB_ATOM_WINDOW), deadline);
    return propertyCardinal(reply.get()).value_or(0);
}

std::optional<QString> X11WindowInfo::rootStringProperty(xcb_atom_t atom, Deadline deadline)
{
    if (!connect(deadline))
        return std::nullopt;
    const auto reply =
        boundedReply<xcb_get_property_reply_t>(m_connection, requestProperty(m_connection, m_root, atom), deadline);
    const QByteArray bytes = propertyBytes(reply.get());
    if (bytes.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

std::optional<X11WindowInfo::ActiveApplication> X11WindowInfo::activeApplication(Deadline deadline)
{
    const xcb_window_t window = activeWindow(deadline);
    if (!window)
        return std::nullopt;
    // One round trip for the three properties.
    const auto classCookie = requestProperty(m_connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    const auto pidCookie = requestProperty(m_connection, window, m_atoms->netWmPid, XCB_ATOM_CARDINAL);
    const auto appIdCookie = requestProperty(m_connection, window, m_atoms->gtkApplicationId, m_atoms->utf8String);
    const auto classReply = boundedReply<xcb_get_property_reply_t>(m_connection, classCookie, deadline);
    const auto pidReply = boundedReply<xcb_get_property_reply_t>(m_connection, pidCookie, deadline);
    const auto appIdReply = boundedReply<xcb_get_property_reply_t>(m_connection, appIdCookie, deadline);
    if (!classReply || !pidReply || !appIdReply)
        return std::nullopt; // the window went away (BadWindow) or the server did not answer in time

    // WM_CLASS: instance and class, each ending in a NUL, in Latin-1.
    const QList<QByteArray> classParts = propertyBytes(classReply.get()).split('\0');
    desktop::WindowIdentity identity;
    identity.instance = QString::fromLatin1(classParts.value(0));
    identity.windowClass = QString::fromLatin1(classParts.value(1));
    identity.gtkApplicationId = QString::fromUtf8(propertyBytes(appIdReply.get()));

    ActiveApplication active;
    active.window = window;
    if (const auto pid = propertyCardinal(pidReply.get()); pid && *pid > 0)
        active.app.processIdentifier = qint64(*pid);
    identity.flatpakId = flatpakIdOf(active.app.processIdentifier);

    const auto entry = m_desktopEntries.find(identity);
    active.app.appId = desktop::appIdFor(identity, entry);
    active.app.localizedName = desktop::applicationNameFor(identity, entry);
    return active;
}

std::optional<WindowTitle> X11WindowInfo::windowTitle(xcb_window_t window, Deadline deadline)
{
    const auto netCookie = requestProperty(m_connection, window, m_atoms->netWmName, m_atoms->utf8String);
    const auto legacyCookie = requestProperty(m_connection, window, XCB_ATOM_WM_NAME);
    const auto netReply = boundedReply<xcb_get_property_reply_t>(m_connection, netCookie, deadline);
    const auto legacyReply = boundedReply<xcb_get_property_reply_t>(m_connection, legacyCookie, deadline);
    if (!netReply || !legacyReply)
        return std::nullopt;

    if (netReply->type == m_atoms->utf8String && netReply->format == 8)
        return WindowTitle{QString::fromUtf8(propertyBytes(netReply.get()))};

    const xcb_atom_t type = legacyReply->type;
    if (type == XCB_NONE)
        return WindowTitle{QString()}; // the window has no title
    const QByteArray bytes = propertyBytes(legacyReply.get());
    if (legacyReply->format != 8)
        return WindowTitle{std::nullopt};
    if (type == m_atoms->utf8String)
        return WindowTitle{QString::fromUtf8(bytes)};
    if (type == XCB_ATOM_STRING)
        return WindowTitle{QString::fromLatin1(bytes)};
    if (type == m_atoms->compoundText) {
        // Compound text without escape sequences is plain Latin-1; other character sets
        // would need the locale's converters, so such a title counts as unreadable.
        for (const char c : bytes) {
            const auto u = static_cast<unsigned char>(c);
            if (u == 0x1b || u == 0x9b)
                return WindowTitle{std::nullopt};
        }
        return WindowTitle{QString::fromLatin1(bytes)};
    }
    return WindowTitle{std::nullopt};
}

std::optional<FrontmostApplication> X11WindowInfo::frontmostApplication()
{
    const auto active = activeApplication(deadline());
    if (!active)
        return std::nullopt;
    return active->app;
}

std::optional<WindowTitle> X11WindowInfo::focusedWindowTitle()
{
    const Deadline until = deadline();
    const xcb_window_t window = activeWindow(until);
    if (!window)
        return std::nullopt;
    return windowTitle(window, until);
}

std::optional<QString> X11WindowInfo::browserAddress(const QString &appId)
{
    if (!desktop::AtspiClient::readsAddressOf(appId))
        return std::nullopt;
    const Deadline until = deadline();
    const auto active = activeApplication(until);
    if (!active || active->app.appId != appId || active->app.processIdentifier <= 0)
        return std::nullopt;
    const auto title = windowTitle(active->window, until);
    return m_atspi->documentAddress(active->app.processIdentifier,
                                    title ? title->text.value_or(QString()) : QString(), until);
}

} // namespace platform::x11
