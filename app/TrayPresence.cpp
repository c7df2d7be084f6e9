#include "app/TrayPresence.h"

#include "platform/BlockingWorker.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

// GLib names a struct member "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>

namespace tray {

namespace {

constexpr std::chrono::milliseconds hostQueryTimeout{2000};

// Its own worker: a desktop bus that answers slowly delays nothing else.
platform::BlockingWorker &worker()
{
    static platform::BlockingWorker instance(QStringLiteral("Vireot tray check"));
    return instance;
}

// Runs on the worker. A connection of its own, closed again: the process-wide shared one would
// outlive a test's private bus.
std::optional<bool> askWatcher(int timeoutMs)
{
    GError *error = nullptr;
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection *bus = nullptr;
    if (address) {
        bus = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (error)
        g_clear_error(&error);
    if (!bus)
        return std::nullopt;

    std::optional<bool> registered;
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
    if (reply) {
        GVariant *value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            registered = g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    if (error)
        g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return registered;
}

} // namespace

QCoro::Task<std::optional<bool>> statusNotifierHostRegistered(std::chrono::milliseconds timeout)
{
    const int timeoutMs = int(timeout.count());
    co_return co_await worker().run([timeoutMs] { return askWatcher(timeoutMs); });
}

QCoro::Task<bool> systemTrayPresent()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        co_return false;
    const std::optional<bool> host = co_await statusNotifierHostRegistered(hostQueryTimeout);
    if (host.value_or(false))
        co_return true;
    // No host: on X11 Qt's yes was the XEmbed tray's; elsewhere it was only the watcher's.
    co_return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace tray
