#include "platform/wayland/KWinWindows.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <unistd.h>

namespace platform::wayland {

namespace {

Q_LOGGING_CATEGORY(lcKWin, "vireot.kwin", QtWarningMsg)

constexpr char kwinService[] = "org.kde.KWin";
constexpr char objectPath[] = "/app/vireot/ActiveWindow";
constexpr char interfaceName[] = "app.vireot.ActiveWindow";
constexpr char introspection[] = R"(<node>
  <interface name="app.vireot.ActiveWindow">
    <method name="Report">
      <arg type="s" name="resourceClass" direction="in"/>
      <arg type="s" name="resourceName" direction="in"/>
      <arg type="s" name="desktopFileName" direction="in"/>
      <arg type="s" name="caption" direction="in"/>
      <arg type="s" name="pid" direction="in"/>
    </method>
  </interface>
</node>)";
// KWin answers its scripting calls at once; one that does not is stuck, and the source gives
// up on it rather than hold its thread.
constexpr int callTimeoutMs = 2000;
// Unloading as Vireot quits: what does not happen in this time is left to KWin (the script's
// calls then go to a name nobody owns, and end when KWin restarts).
constexpr int unloadTimeoutMs = 500;

GVariant *callKWin(GDBusConnection *bus, const char *path, const char *interface, const char *method,
                   GVariant *parameters, const char *replyType, int timeoutMs, QString *error = nullptr)
{
    GError *failure = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, kwinService, path, interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &failure);
    if (failure) {
        if (error)
            *error = QString::fromUtf8(failure->message);
        g_error_free(failure);
    }
    return reply;
}

qint64 processOf(GDBusConnection *bus, const char *name)
{
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
    if (!reply)
        return -1;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return qint64(pid);
}

} // namespace

QString KWinWindows::script(const QString &service, const QString &path)
{
    // KWin 5 names windows "clients", KWin 6 "windows": the script follows either. The caption
    // of the window in front is followed too (a browser's title names the page).
    return QStringLiteral(R"(var service = "%1", path = "%2", iface = "%3";
var activated = workspace.windowActivated || workspace.clientActivated;
function active() { return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient; }
function report() {
    var w = active();
    if (!w) { callDBus(service, path, iface, "Report", "", "", "", "", ""); return; }
    callDBus(service, path, iface, "Report", String(w.resourceClass || ""), String(w.resourceName || ""),
             String(w.desktopFileName || ""), String(w.caption || ""), String(w.pid || ""));
}
var followed = null;
function follow(w) {
    if (followed) { try { followed.captionChanged.disconnect(report); } catch (e) {} }
    followed = w;
    if (w) w.captionChanged.connect(report);
    report();
}
activated.connect(follow);
follow(active());
)")
        .arg(service, path, QLatin1String(interfaceName));
}

struct KWinWindows::Bridge
{
    KWinWindows *source = nullptr;
    GDBusConnection *bus = nullptr;
    GDBusNodeInfo *node = nullptr;
    guint registration = 0;
    guint watch = 0;
    QByteArray kwinOwner; // KWin's unique name while it is on the bus
    bool pidsShared = false;
    bool loaded = false;
    QString scriptPath;

    bool connect()
    {
        gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address)
            return false;
        // A connection of its own: the object's calls are dispatched to this thread's context.
        bus = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!bus)
            return false;
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable = {&Bridge::onCall, nullptr, nullptr, {}};
        registration = g_dbus_connection_register_object(bus, objectPath, node->interfaces[0], &vtable, this,
                                                         nullptr, nullptr);
        watch = g_bus_watch_name_on_connection(bus, kwinService, G_BUS_NAME_WATCHER_FLAGS_NONE, &Bridge::onAppeared,
                                               &Bridge::onVanished, this, nullptr);
        return registration != 0;
    }

    static void onAppeared(GDBusConnection *, const gchar *, const gchar *owner, gpointer data)
    {
        auto *bridge = static_cast<Bridge *>(data);
        bridge->kwinOwner = owner;
        bridge->pidsShared = sharesPidNamespace(processOf(bridge->bus, owner));
        bridge->load();
    }

    static void onVanished(GDBusConnection *, const gchar *, gpointer data)
    {
        auto *bridge = static_cast<Bridge *>(data);
        bridge->kwinOwner.clear();
        bridge->loaded = false;
        bridge->source->m_state.lost();
    }

    void load()
    {
        const QByteArray plugin = source->m_pluginName.toUtf8();
        // A script of this name left from before (KWin keeps it until told) is replaced.
        if (GVariant *reply = callKWin(bus, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                                       g_variant_new("(s)", plugin.constData()), "(b)", callTimeoutMs))
            g_variant_unref(reply);
        QFile file(scriptPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qCWarning(lcKWin) << "cannot write the window script to" << scriptPath;
            return;
        }
        file.write(script(QString::fromUtf8(g_dbus_connection_get_unique_name(bus)), QLatin1String(objectPath))
                       .toUtf8());
        file.close();
        QString error;
        GVariant *reply = callKWin(bus, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                   g_variant_new("(ss)", QFile::encodeName(scriptPath).constData(), plugin.constData()),
                                   "(i)", callTimeoutMs, &error);
        if (!reply) {
            qCDebug(lcKWin) << "KWin did not load the window script:" << error;
            return;
        }
        gint32 id = -1;
        g_variant_get(reply, "(i)", &id);
        g_variant_unref(reply);
        if (id < 0) {
            qCDebug(lcKWin) << "KWin refused the window script";
            return;
        }
        loaded = true;
        const QByteArray scriptObject = "/Scripting/Script" + QByteArray::number(id);
        reply = callKWin(bus, scriptObject.constData(), "org.kde.kwin.Script", "run", nullptr, nullptr, callTimeoutMs,
                         &error);
        if (!reply) {
            // Older KWin serves the script elsewhere: start every loaded script.
            reply = callKWin(bus, "/Scripting", "org.kde.kwin.Scripting", "start", nullptr, nullptr, callTimeoutMs,
                             &error);
        }
        if (reply)
            g_variant_unref(reply);
        else
            qCDebug(lcKWin) << "KWin did not run the window script:" << error;
    }

    static void onCall(GDBusConnection *, const gchar *sender, const gchar *, const gchar *, const gchar *method,
                       GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data)
    {
        auto *bridge = static_cast<Bridge *>(data);
        // Any program on the session bus could call here: only KWin says which window is in front.
        if (bridge->kwinOwner.isEmpty() || g_strcmp0(sender, bridge->kwinOwner.constData()) != 0
            || g_strcmp0(method, "Report") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                       "only KWin reports windows here");
            return;
        }
        const gchar *resourceClass = nullptr;
        const gchar *resourceName = nullptr;
        const gchar *desktopFile = nullptr;
        const gchar *caption = nullptr;
        const gchar *pid = nullptr;
        g_variant_get(parameters, "(&s&s&s&s&s)", &resourceClass, &resourceName, &desktopFile, &caption, &pid);
        std::optional<CompositorWindow> window;
        if (*resourceClass || *resourceName || *caption || *pid) {
            window.emplace();
            window->windowClass = QString::fromUtf8(resourceClass);
            window->instance = QString::fromUtf8(resourceName);
            window->appId = QString::fromUtf8(desktopFile);
            window->title = QString::fromUtf8(caption);
            bool number = false;
            const qint64 value = QString::fromUtf8(pid).toLongLong(&number);
            window->pid = trustedPid(number ? value : -1, bridge->pidsShared);
        }
        bridge->source->m_state.set(window);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        qCDebug(lcKWin) << "KWin reports" << (window ? window->windowClass : QStringLiteral("no window"));
    }

    void disconnect()
    {
        if (!bus)
            return;
        if (loaded) {
            const QByteArray plugin = source->m_pluginName.toUtf8();
            if (GVariant *reply = callKWin(bus, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                                           g_variant_new("(s)", plugin.constData()), "(b)", unloadTimeoutMs))
                g_variant_unref(reply);
        }
        if (watch)
            g_bus_unwatch_name(watch);
        if (registration)
            g_dbus_connection_unregister_object(bus, registration);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        bus = nullptr;
        if (node)
            g_dbus_node_info_unref(node);
        node = nullptr;
        QFile::remove(scriptPath);
    }
};

KWinWindows::KWinWindows()
    : m_context(g_main_context_new()),
      m_bridge(std::make_unique<Bridge>()),
      m_pluginName(QStringLiteral("vireot-window-%1").arg(::getpid()))
{
    m_bridge->source = this;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_bridge->scriptPath = QDir(folder).filePath(m_pluginName + QStringLiteral(".js"));
    m_thread = std::thread([this] { run(); });
}

KWinWindows::~KWinWindows()
{
    m_stopping = true;
    g_main_context_wakeup(m_context);
    m_thread.join();
    g_main_context_unref(m_context);
}

void KWinWindows::run()
{
    g_main_context_push_thread_default(m_context);
    if (m_bridge->connect()) {
        while (!m_stopping)
            g_main_context_iteration(m_context, TRUE);
    }
    m_bridge->disconnect();
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
}

} // namespace platform::wayland
