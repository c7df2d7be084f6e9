/*
 * Reads and switches on the session's AT-SPI service over D-Bus. Each blocking call opens its own
 * session-bus connection with connectSessionBus, reads or sets the IsEnabled property of
 * org.a11y.Bus, and closes the connection with closeBus before it returns. turnOnNow takes the
 * list of running applications before it writes the property, then sets the GNOME setting and
 * reads the property back to confirm the switch. isOn and turnOn pass these static blocking calls
 * to the object's BlockingWorker and return a task. Failures come back as nullopt or as problem
 * text in the result.
 */
#include "platform/desktop/AccessibilityBusService.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>

namespace platform::desktop {

namespace {

// Every D-Bus call here waits at most two seconds for a reply, then fails with an error.
constexpr int callTimeoutMs = 2000;

const char *const busName = "org.a11y.Bus";
const char *const busPath = "/org/a11y/bus";
const char *const statusInterface = "org.a11y.Status";
const char *const gnomeInterfaceSchema = "org.gnome.desktop.interface";
const char *const gnomeAccessibilityKey = "toolkit-accessibility";

// A connection of its own to the session bus, closed by the caller: the process-wide shared
// one would outlive a test's private bus.
GDBusConnection *connectSessionBus(QString *problem)
{
    GError *error = nullptr;
    // Only resolves the session bus address, without connecting; a null result leaves error set
    // and skips the connect step.
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection *bus = nullptr;
    if (address) {
        // Makes a new, unshared connection that authenticates as a client and registers with the
        // message bus, so it can call named services.
        bus = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    // The GError from whichever step failed supplies the problem text; a caller that passes null
    // for problem just gets null back.
    if (!bus && problem)
        *problem = QStringLiteral("no session bus: ") + QString::fromUtf8(error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    return bus;
}

void closeBus(GDBusConnection *bus)
{
    // Closes synchronously before dropping the reference, so the connection is gone when the
    // caller continues.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

std::optional<bool> readIsEnabled(GDBusConnection *bus, QString *problem)
{
    GError *error = nullptr;
    // Reads IsEnabled through the standard Properties interface and requires the reply to be one
    // variant, of type (v).
    GVariant *reply = g_dbus_connection_call_sync(bus, busName, busPath, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", statusInterface, "IsEnabled"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                                  nullptr, &error);
    if (!reply) {
        if (problem)
            *problem = QStringLiteral("the accessibility service does not answer: ") + QString::fromUtf8(error->message);
        g_error_free(error);
        return std::nullopt;
    }
    GVariant *value = nullptr;
    // A value that is not a boolean leaves the result empty, so the caller sees nullopt with no
    // problem text.
    g_variant_get(reply, "(v)", &value);
    std::optional<bool> enabled;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        enabled = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return enabled;
}

bool writeIsEnabled(GDBusConnection *bus, QString *problem)
{
    GError *error = nullptr;
    // Sets IsEnabled to true; the reply type is not checked (null), only whether any reply came.
    GVariant *reply = g_dbus_connection_call_sync(
        bus, busName, busPath, "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", statusInterface, "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    if (!reply) {
        *problem = QStringLiteral("the accessibility service refused to turn on: ") + QString::fromUtf8(error->message);
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

// GNOME keeps the choice in its settings; set it there too where that setting is installed
// (GSettings aborts the process on a schema or key it does not know).
void setGnomeSetting()
{
    // With no default schema source, nothing is written.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return;
    // The lookup is recursive, so schemas from parent sources are found too.
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, gnomeInterfaceSchema, TRUE);
    if (!schema)
        return;
    if (g_settings_schema_has_key(schema, gnomeAccessibilityKey)) {
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_set_boolean(settings, gnomeAccessibilityKey, TRUE);
        // Forces the pending write out before the settings object is released.
        g_settings_sync();
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
}

} // namespace

AccessibilityBusService::AccessibilityBusService(RunningApplications runningApplications)
    : m_runningApplications(std::move(runningApplications))
    , m_worker(QStringLiteral("accessibility service"))
{
}

std::optional<bool> AccessibilityBusService::isOnNow()
{
    // Passes no problem pointer: this answer carries only on, off or unknown.
    GDBusConnection *bus = connectSessionBus(nullptr);
    if (!bus)
        return std::nullopt;
    const std::optional<bool> enabled = readIsEnabled(bus, nullptr);
    closeBus(bus);
    return enabled;
}

AccessibilitySwitch AccessibilityBusService::turnOnNow(const RunningApplications &runningApplications)
{
    AccessibilitySwitch result;
    GDBusConnection *bus = connectSessionBus(&result.problem);
    if (!bus)
        return result;
    // Whatever has a window now was started before the switch.
    const QStringList running = runningApplications ? runningApplications() : QStringList();
    // The GNOME setting and the read-back happen only after a successful write; after a failed
    // write, result.on stays false and problem holds the refusal.
    if (writeIsEnabled(bus, &result.problem)) {
        setGnomeSetting();
        // An unanswered or non-boolean read-back counts as off; when that read left no problem
        // text, a generic one is set, so a false result always carries a reason.
        result.on = readIsEnabled(bus, &result.problem).value_or(false);
        if (!result.on && result.problem.isEmpty())
            result.problem = QStringLiteral("the accessibility service stayed off");
    }
    closeBus(bus);
    // startedBefore is filled only when the switch is confirmed on, and it lists what was running
    // before the write.
    if (result.on)
        result.startedBefore = running;
    return result;
}

QCoro::Task<std::optional<bool>> AccessibilityBusService::isOn()
{
    // Runs the static blocking call on the worker; it needs no member state.
    return m_worker.run(&AccessibilityBusService::isOnNow);
}

QCoro::Task<AccessibilitySwitch> AccessibilityBusService::turnOn()
{
    // Captures a copy of the callback, so the job run by the worker does not reach back into this
    // object.
    return m_worker.run([running = m_runningApplications] { return turnOnNow(running); });
}

} // namespace platform::desktop
