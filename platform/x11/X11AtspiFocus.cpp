#include "platform/x11/X11AtspiFocus.h"

#include "platform/x11/X11Atspi.h"
#include "platform/x11/X11BoundedXcb.h"

#include <QHash>
#include <QString>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <cstring>

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds connectBudget{2000};
// How long the role of a newly focused object may take; an application that does not answer
// by then leaves its field counted as an ordinary one.
constexpr int roleTimeoutMs = 500;
constexpr guint retryPauseMs = 2000;
// The name as libatspi spells it (GTK's bridge reads this one) and as Qt's bridge reads it.
constexpr const char *focusEvents[] = {"object:state-changed:focused", "Object:StateChanged:Focused"};

// The AT_SPI_BUS property of the display's root window, read over a short-lived connection.
std::optional<QString> displayBusAddress(const QByteArray &displayName, Deadline deadline)
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    std::optional<QString> address;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        const char name[] = "AT_SPI_BUS";
        const auto atom = boundedReply<xcb_intern_atom_reply_t>(
            c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), deadline);
        if (screens.rem && atom && atom->atom != XCB_NONE) {
            const auto reply = boundedReply<xcb_get_property_reply_t>(
                c, xcb_get_property(c, 0, screens.data->root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                deadline);
            if (reply && reply->format == 8 && xcb_get_property_value_length(reply.get()) > 0)
                address = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                            xcb_get_property_value_length(reply.get()));
        }
    }
    xcb_disconnect(c);
    return address;
}

// Runs the context until `ms` passed or stop() says so.
void pause(GMainContext *context, guint ms, const std::atomic<bool> &stopping)
{
    bool fired = false;
    GSource *timer = g_timeout_source_new(ms);
    g_source_set_callback(
        timer,
        [](gpointer data) {
            *static_cast<bool *>(data) = true;
            return gboolean(G_SOURCE_REMOVE);
        },
        &fired, nullptr);
    g_source_attach(timer, context);
    while (!fired && !stopping)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
}

bool isChildOfType(GVariant *tuple, gsize index, const GVariantType *type)
{
    GVariant *child = g_variant_get_child_value(tuple, index);
    const bool matches = g_variant_is_of_type(child, type);
    g_variant_unref(child);
    return matches;
}

struct Listener
{
    GDBusConnection *bus;
    GCancellable *cancel;
    const AtspiFocusWatcher::Focused *focused;
    QHash<QByteArray, qint64> pids; // bus name -> process id

    qint64 pidOf(const char *sender)
    {
        const QByteArray name(sender);
        if (const auto known = pids.constFind(name); known != pids.constEnd())
            return *known;
        qint64 pid = -1;
        GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                      g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, roleTimeoutMs, cancel, nullptr);
        if (reply) {
            guint32 value = 0;
            g_variant_get(reply, "(u)", &value);
            pid = qint64(value);
            g_variant_unref(reply);
        }
        if (pids.size() > 512)
            pids.clear(); // names of applications long gone
        pids.insert(name, pid);
        return pid;
    }

    void stateChanged(const char *sender, const char *path, GVariant *parameters)
    {
        // GTK's bridge ends the event with a dictionary, Qt 6.4's with the sender's root object
        // reference, "(so)": only the detail and the gained flag are read here.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(parameters) < 3
            || !isChildOfType(parameters, 0, G_VARIANT_TYPE_STRING) || !isChildOfType(parameters, 1, G_VARIANT_TYPE_INT32))
            return;
        const gchar *detail = nullptr;
        gint32 gained = 0;
        g_variant_get_child(parameters, 0, "&s", &detail);
        g_variant_get_child(parameters, 1, "i", &gained);
        if (!detail || std::strcmp(detail, "focused") != 0 || gained != 1)
            return;
        AccessibleFocus focus;
        GVariant *role = g_dbus_connection_call_sync(bus, sender, path, "org.a11y.atspi.Accessible", "GetRole",
                                                     nullptr, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                     roleTimeoutMs, cancel, nullptr);
        if (role) {
            guint32 value = 0;
            g_variant_get(role, "(u)", &value);
            focus.passwordField = value == ATSPI_ROLE_PASSWORD_TEXT;
            g_variant_unref(role);
        }
        focus.pid = pidOf(sender);
        (*focused)(focus);
    }
};

// Applications send only the events some listener registered for.
void registerFor(GDBusConnection *bus, const char *event, GCancellable *cancel)
{
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                  "org.a11y.atspi.Registry", "RegisterEvent", g_variant_new("(s)", event),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, cancel, nullptr);
    if (reply)
        g_variant_unref(reply);
}

} // namespace

AtspiFocusWatcher::AtspiFocusWatcher(QByteArray displayName, Focused focused)
    : m_displayName(std::move(displayName))
    , m_focused(std::move(focused))
    , m_context(g_main_context_new())
    , m_cancel(g_cancellable_new())
{
    m_thread = std::thread([this] { run(); });
}

AtspiFocusWatcher::~AtspiFocusWatcher()
{
    // A registry that does not answer (it may still be starting) would keep the thread in a call
    // for seconds: quitting does not wait for it.
    m_stopping = true;
    g_cancellable_cancel(m_cancel);
    g_main_context_wakeup(m_context);
    m_thread.join();
    g_object_unref(m_cancel);
    g_main_context_unref(m_context);
}

void AtspiFocusWatcher::run()
{
    g_main_context_push_thread_default(m_context);
    while (!m_stopping) {
        const Deadline deadline = Clock::now() + connectBudget;
        const auto address = accessibilityBusAddress(
            [this](Deadline until) { return displayBusAddress(m_displayName, until); }, deadline);
        GDBusConnection *bus = address ? connectToBus(address->toUtf8(), deadline, m_context) : nullptr;
        if (!bus) {
            pause(m_context, retryPauseMs, m_stopping);
            continue;
        }
        Listener listener{bus, m_cancel, &m_focused, {}};
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus, nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr, "focused", G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection *, const gchar *sender, const gchar *path, const gchar *, const gchar *,
               GVariant *parameters, gpointer data) { static_cast<Listener *>(data)->stateChanged(sender, path, parameters); },
            &listener, nullptr);
        for (const char *event : focusEvents)
            registerFor(bus, event, m_cancel);
        // A bus that goes away wakes this context: GDBus reports the closed connection in the
        // context it was made in, so nothing here wakes while all is quiet.
        m_listening = true;
        while (!m_stopping && !g_dbus_connection_is_closed(bus))
            g_main_context_iteration(m_context, TRUE);
        m_listening = false;
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        // Let the unsubscription's clean-up run before the listener goes away.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        if (!m_stopping)
            pause(m_context, retryPauseMs, m_stopping);
    }
    g_main_context_pop_thread_default(m_context);
}

} // namespace platform::x11
