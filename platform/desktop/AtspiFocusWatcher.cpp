#include "platform/desktop/AtspiFocusWatcher.h"

#include <QString>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <chrono>
#include <cstring>

namespace platform::desktop {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds connectBudget{2000};
// How long the questions about the active window may take together.
constexpr std::chrono::milliseconds knownBudget{1000};
constexpr guint retryPauseMs = 2000;
// The name as libatspi spells it (GTK's bridge reads this one) and as Qt's bridge reads it.
constexpr const char *focusEvents[] = {"object:state-changed:focused", "Object:StateChanged:Focused"};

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
    GCancellable *cancellable;
    const AtspiFocusWatcher::Focused *focused;
    quint64 *events; // the watcher's count of focus events, kept across connections

    struct RoleQuestion
    {
        Listener *listener;
        quint64 event;
        AccessibleObject object;
    };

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
        // The focus moved now; what the object is comes when its application answers, which a
        // busy application may take its time over. Until then its keys are held aside.
        const quint64 event = ++*events;
        const AccessibleObject object{QByteArray(sender), QByteArray(path)};
        (*focused)(AccessibleFocus{event, false, false, object});
        g_dbus_connection_call(bus, sender, path, "org.a11y.atspi.Accessible", "GetRole", nullptr, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, cancellable, &Listener::roleAnswered,
                               new RoleQuestion{this, event, object});
    }

    static void roleAnswered(GObject *source, GAsyncResult *result, gpointer data)
    {
        const std::unique_ptr<RoleQuestion> question(static_cast<RoleQuestion *>(data));
        GError *error = nullptr;
        GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error) {
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
            if (cancelled) // the connection is being closed; the listener may be going away
                return;
        }
        Listener *listener = question->listener;
        guint32 role = ATSPI_ROLE_INVALID;
        if (reply) {
            g_variant_get(reply, "(u)", &role);
            g_variant_unref(reply);
        }
        // A newer focus event has its own question.
        if (question->event != *listener->events)
            return;
        // The answer is waited for however long it takes; an error answer (the object is gone,
        // or cannot say what it is, as GTK 4 does for some of its focus reports) is no password
        // field's.
        (*listener->focused)(
            AccessibleFocus{question->event, true, role == ATSPI_ROLE_PASSWORD_TEXT, question->object});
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

AtspiFocusWatcher::AtspiFocusWatcher(AtspiClient::DisplayBusAddress displayBusAddress, Focused focused,
                                     Availability availability)
    : m_displayBusAddress(std::move(displayBusAddress))
    , m_focused(std::move(focused))
    , m_availability(std::move(availability))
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

void AtspiFocusWatcher::askAboutActiveWindow(qint64 pid, Known known)
{
    struct Question
    {
        AtspiFocusWatcher *watcher;
        qint64 pid;
        Known known;
    };
    // Runs on the watcher's thread; a question still queued when the watcher stops is dropped.
    g_main_context_invoke_full(
        m_context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            const auto *question = static_cast<Question *>(data);
            GDBusConnection *bus = question->watcher->m_bus;
            if (question->watcher->m_stopping)
                return G_SOURCE_REMOVE;
            question->known(bus ? activeWindowFocus(bus, question->pid, Clock::now() + knownBudget) : std::nullopt);
            return G_SOURCE_REMOVE;
        },
        new Question{this, pid, std::move(known)}, [](gpointer data) { delete static_cast<Question *>(data); });
}

void AtspiFocusWatcher::run()
{
    g_main_context_push_thread_default(m_context);
    quint64 events = 0;
    std::optional<QString> told; // what the availability callback heard last
    const auto tell = [&](const QString &unavailable) {
        if (told == unavailable)
            return;
        told = unavailable;
        if (m_availability)
            m_availability(unavailable);
    };
    while (!m_stopping) {
        const Deadline deadline = Clock::now() + connectBudget;
        const auto address = accessibilityBusAddress(m_displayBusAddress, deadline);
        GDBusConnection *bus = address ? connectToBus(address->toUtf8(), deadline, m_context) : nullptr;
        if (!bus) {
            tell(address ? QStringLiteral("the accessibility bus does not answer")
                         : QStringLiteral("no accessibility bus is running"));
            runContextFor(m_context, retryPauseMs, m_stopping);
            continue;
        }
        GCancellable *cancellable = g_cancellable_new();
        Listener listener{bus, cancellable, &m_focused, &events};
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus, nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr, "focused", G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection *, const gchar *sender, const gchar *path, const gchar *, const gchar *,
               GVariant *parameters, gpointer data) { static_cast<Listener *>(data)->stateChanged(sender, path, parameters); },
            &listener, nullptr);
        for (const char *event : focusEvents)
            registerFor(bus, event, m_cancel);
        // A bus that goes away wakes this context: GDBus reports the closed connection in the
        // context it was made in, so nothing here wakes while all is quiet.
        m_bus = bus;
        m_listening = true;
        tell(QString());
        while (!m_stopping && !g_dbus_connection_is_closed(bus))
            g_main_context_iteration(m_context, TRUE);
        m_listening = false;
        m_bus = nullptr;
        g_cancellable_cancel(cancellable);
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        // Let the unsubscription's clean-up and the cancelled questions finish before the
        // listener goes away.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_object_unref(cancellable);
        if (!m_stopping)
            runContextFor(m_context, retryPauseMs, m_stopping);
    }
    g_main_context_pop_thread_default(m_context);
}

} // namespace platform::desktop
