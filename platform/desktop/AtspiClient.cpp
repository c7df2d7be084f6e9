/*
 * Queries the AT-SPI accessibility bus with raw GDBus calls: it finds the bus address, connects
 * before a deadline, walks accessible trees, and selects text before a caret. Every call is
 * synchronous and bounded by one shared Deadline, so an application that does not answer costs at
 * most the time left. AtspiClient keeps one connection in m_bus and reopens it when it closes.
 * documentAddress goes from the registry to the application with the given pid, then to its
 * window, then breadth first to the address of the showing web document. activeWindowFocus looks
 * through all registered applications for the focused object of the active window, and
 * selectRequest selects the request text that ends at the caret through the Text interface.
 */
#include "platform/desktop/AtspiClient.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QTextBoundaryFinder>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cstring>
#include <memory>
#include <queue>

namespace platform::desktop {

namespace {

constexpr const char *registryName = "org.a11y.atspi.Registry";
constexpr const char *rootPath = "/org/a11y/atspi/accessible/root";
constexpr const char *accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char *documentInterface = "org.a11y.atspi.Document";
// A browser window's tree down to its documents is shallow; the page content below a document
// is never walked.
constexpr int maxDepth = 16;
// Caps the number of accessible objects examined in one walk, which bounds the number of round
// trips however much time is left.
constexpr int maxNodes = 600;

struct VariantUnref
{
    // Lets a GVariant reply be held in a unique_ptr, so it is released on every return path.
    void operator()(GVariant *v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

int millisecondsLeft(Deadline deadline)
{
    // Rounds up, so a deadline less than a millisecond away still gets 1 ms rather than 0; caps
    // the wait at a minute so it fits the int timeout GDBus takes.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::min<long long>(left.count(), 60'000));
}

// One method call that gives up at the deadline. Errors (no such object, not supported,
// time-out) all read as "no answer".
Variant call(GDBusConnection *bus, const QByteArray &destination, const QByteArray &path, const char *interface,
             const char *method, GVariant *parameters, const char *replyType, Deadline deadline,
             GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NO_AUTO_START)
{
    const int left = millisecondsLeft(deadline);
    if (left <= 0) {
        // parameters may be a floating reference that the call would have consumed; sinking it and
        // then unreffing it releases it when the call is skipped.
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        return {};
    }
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, destination.constData(), path.constData(), interface, method,
                                                  parameters, G_VARIANT_TYPE(replyType), flags, left, nullptr, &error);
    // The error text is dropped; a null reply is the only failure signal that callers see.
    if (error)
        g_error_free(error);
    return Variant(reply);
}

// One method call as above that also tells whether it failed for want of time (the object or
// the bus did not answer) rather than with an error the object gave.
Variant callTimed(GDBusConnection *bus, const QByteArray &destination, const QByteArray &path, const char *interface,
                  const char *method, GVariant *parameters, const char *replyType, Deadline deadline, bool &timedOut)
{
    const int left = millisecondsLeft(deadline);
    // An expired deadline before the call counts as a time-out; after the call, only a GIO
    // timed-out error does, and any other error leaves timedOut false.
    timedOut = left <= 0;
    if (timedOut) {
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        return {};
    }
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, destination.constData(), path.constData(), interface, method,
                                                  parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  left, nullptr, &error);
    if (error) {
        timedOut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        g_error_free(error);
    }
    return Variant(reply);
}

// An accessible object: the bus name of the application that serves it and its path.
struct Ref
{
    QByteArray name;
    QByteArray path;
};

std::optional<QList<Ref>> childrenIfAnswered(GDBusConnection *bus, const Ref &ref, Deadline deadline)
{
    QList<Ref> refs;
    // GetChildren answers with (bus name, object path) pairs; a failed call becomes nullopt, so
    // callers can tell "no answer" apart from "no children".
    const Variant reply = call(bus, ref.name, ref.path, accessibleInterface, "GetChildren", nullptr, "(a(so))", deadline);
    if (!reply)
        return std::nullopt;
    GVariantIter *iter = nullptr;
    g_variant_get(reply.get(), "(a(so))", &iter);
    const gchar *name = nullptr;
    const gchar *path = nullptr;
    // The &s and &o formats borrow strings from the reply, which lives until the function returns;
    // the QByteArray constructor copies them.
    while (g_variant_iter_next(iter, "(&s&o)", &name, &path))
        refs.append({QByteArray(name), QByteArray(path)});
    g_variant_iter_free(iter);
    return refs;
}

QList<Ref> children(GDBusConnection *bus, const Ref &ref, Deadline deadline)
{
    // Treats no answer as an empty list, for walks that need not tell the two apart.
    return childrenIfAnswered(bus, ref, deadline).value_or(QList<Ref>());
}

std::optional<guint32> role(GDBusConnection *bus, const Ref &ref, Deadline deadline)
{
    const Variant reply = call(bus, ref.name, ref.path, accessibleInterface, "GetRole", nullptr, "(u)", deadline);
    if (!reply)
        return std::nullopt;
    guint32 value = 0;
    g_variant_get(reply.get(), "(u)", &value);
    return value;
}

bool hasState(GDBusConnection *bus, const Ref &ref, AtspiStateType state, Deadline deadline)
{
    const Variant reply = call(bus, ref.name, ref.path, accessibleInterface, "GetState", nullptr, "(au)", deadline);
    if (!reply)
        return false;
    // The state set is an array of 32-bit words, and state n is bit n%32 of word n/32. For
    // example, state 40 is bit 8 of word 1. A shorter array means the state is not set.
    Variant words(g_variant_get_child_value(reply.get(), 0));
    gsize count = 0;
    const auto *bits = static_cast<const guint32 *>(g_variant_get_fixed_array(words.get(), &count, sizeof(guint32)));
    const auto word = gsize(state) / 32;
    return word < count && (bits[word] >> (guint32(state) % 32) & 1u);
}

QString name(GDBusConnection *bus, const Ref &ref, Deadline deadline)
{
    const Variant reply = call(bus, ref.name, ref.path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", accessibleInterface, "Name"), "(v)", deadline);
    if (!reply)
        return {};
    Variant value;
    {
        GVariant *inner = nullptr;
        // Name is read as a property; a value that is not a string gives an empty name, which
        // matches no title.
        g_variant_get(reply.get(), "(v)", &inner);
        value.reset(inner);
    }
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
        return {};
    return QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
}

// Chromium browsers call the attribute "URI", Firefox "DocURL".
std::optional<QString> documentAddressOf(GDBusConnection *bus, const Ref &ref, Deadline deadline)
{
    const Variant reply = call(bus, ref.name, ref.path, documentInterface, "GetAttributes", nullptr, "(a{ss})", deadline);
    if (!reply)
        return std::nullopt;
    Variant attributes(g_variant_get_child_value(reply.get(), 0));
    // The first non-empty value wins; an empty attribute is skipped like a missing one.
    for (const char *key : {"URI", "DocURL"}) {
        const gchar *value = nullptr;
        if (g_variant_lookup(attributes.get(), key, "&s", &value) && value && *value)
            return QString::fromUtf8(value);
    }
    return std::nullopt;
}

std::optional<Ref> applicationOf(GDBusConnection *bus, qint64 pid, Deadline deadline)
{
    // Asks the bus daemon for the process id behind each application's bus name and returns the
    // first one that matches; applications whose owner does not answer are skipped.
    for (const Ref &app : children(bus, {registryName, rootPath}, deadline)) {
        const Variant reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetConnectionUnixProcessID", g_variant_new("(s)", app.name.constData()), "(u)",
                                   deadline);
        if (!reply)
            continue;
        guint32 appPid = 0;
        g_variant_get(reply.get(), "(u)", &appPid);
        if (qint64(appPid) == pid)
            return app;
    }
    return std::nullopt;
}

} // namespace

namespace {

// The focused object below a window, breadth first through what is showing; absent when none
// is found within the node budget.
std::optional<Ref> focusedBelow(GDBusConnection *bus, const Ref &window, Deadline deadline)
{
    std::queue<Ref> pending;
    pending.push(window);
    // visited counts the objects taken from the queue, so at most maxNodes are asked about,
    // however wide the tree is.
    for (int visited = 0; !pending.empty() && visited < maxNodes; ++visited) {
        const Ref ref = pending.front();
        pending.pop();
        if (hasState(bus, ref, ATSPI_STATE_FOCUSED, deadline))
            return ref;
        // The window itself is always expanded; below it, objects that are not showing are not
        // descended into.
        if (ref.path != window.path && !hasState(bus, ref, ATSPI_STATE_SHOWING, deadline))
            continue;
        for (const Ref &child : children(bus, ref, deadline))
            pending.push(child);
    }
    return std::nullopt;
}

} // namespace

// Iterates the given context until ms milliseconds have passed or stopping is set; the timer
// source wakes the blocking iteration when nothing else does.
void runContextFor(GMainContext *context, unsigned ms, const std::atomic<bool> &stopping)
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
    // stopping is checked only between iterations, so setting it takes effect once the context
    // next wakes.
    while (!fired && !stopping)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
}

std::optional<ActiveWindowFocus> activeWindowFocus(GDBusConnection *bus, qint64 pid, Deadline deadline)
{
    // When the registry gives no answer, the bus is unusable for now, and that is reported as
    // nullopt rather than as an empty result.
    const std::optional<QList<Ref>> apps = childrenIfAnswered(bus, {registryName, rootPath}, deadline);
    if (!apps)
        return std::nullopt;
    ActiveWindowFocus found;
    for (const Ref &app : *apps) {
        const Variant owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetConnectionUnixProcessID", g_variant_new("(s)", app.name.constData()), "(u)",
                                   deadline);
        // An owner that does not answer leaves appPid at 0, which never counts as owning, because
        // owns needs pid > 0.
        guint32 appPid = 0;
        if (owner)
            g_variant_get(owner.get(), "(u)", &appPid);
        const bool owns = pid > 0 && qint64(appPid) == pid;
        // A toolkit marks its window active when it takes the keyboard, whatever pid it knows
        // itself by.
        for (const Ref &window : children(bus, app, deadline)) {
            if (!hasState(bus, window, ATSPI_STATE_ACTIVE, deadline))
                continue;
            // onBus records that some application on the bus holds the active window, even when no
            // focused object is found below it.
            found.onBus = true;
            if (const std::optional<Ref> focused = focusedBelow(bus, window, deadline)) {
                const std::optional<guint32> focusedRole = role(bus, *focused, deadline);
                // A focused object whose role cannot be read is treated as a password field.
                found.passwordField = !focusedRole || *focusedRole == ATSPI_ROLE_PASSWORD_TEXT;
                found.focused = {focused->name, focused->path};
                return found;
            }
        }
        // An application that owns the pid counts as on the bus even when it has no active window.
        found.onBus = found.onBus || owns;
    }
    // If the deadline passed during the walk, the result may have missed the active window, so no
    // answer is given.
    if (std::chrono::steady_clock::now() >= deadline)
        return std::nullopt;
    return found;
}

namespace {

std::optional<Ref> windowOf(GDBusConnection *bus, const Ref &app, const QString &title, Deadline deadline)
{
    // Prefers the active window, then a window whose name equals the title, then the first window.
    const QList<Ref> windows = children(bus, app, deadline);
    for (const Ref &window : windows) {
        if (hasState(bus, window, ATSPI_STATE_ACTIVE, deadline))
            return window;
    }
    if (!title.isEmpty()) {
        for (const Ref &window : windows) {
            if (name(bus, window, deadline) == title)
                return window;
        }
    }
    if (windows.isEmpty())
        return std::nullopt;
    return windows.front();
}

// Breadth first, so the tab strip and tool bars are passed before any page content.
std::optional<QString> showingDocumentAddress(GDBusConnection *bus, const Ref &window, Deadline deadline)
{
    std::queue<std::pair<Ref, int>> pending;
    pending.push({window, 0});
    int visited = 0;
    // The deadline is also checked between nodes, so a large tree still ends on time; depth limits
    // how far below the window the walk goes.
    while (!pending.empty() && visited < maxNodes && millisecondsLeft(deadline) > 0) {
        const auto [node, depth] = pending.front();
        pending.pop();
        for (const Ref &child : children(bus, node, deadline)) {
            ++visited;
            const auto childRole = role(bus, child, deadline);
            if (!childRole)
                continue;
            // A web document ends the walk along its branch: its address is returned if it is
            // showing, and a hidden document is skipped along with everything under it.
            if (*childRole == ATSPI_ROLE_DOCUMENT_WEB) {
                if (hasState(bus, child, ATSPI_STATE_SHOWING, deadline)) {
                    if (auto address = documentAddressOf(bus, child, deadline))
                        return address;
                }
                continue; // never into the page itself
            }
            if (depth + 1 < maxDepth)
                pending.push({child, depth + 1});
        }
    }
    return std::nullopt;
}

struct ConnectAttempt
{
    // Written by the connect callback: the new connection, or null on failure.
    GDBusConnection *connection = nullptr;
    // Set by the callback whether the connect succeeded or failed; the wait loop stops on it.
    bool done = false;
};

// Connects to a bus, giving up at the deadline. Waiting happens in `ownContext` when given (the
// connection reports its closing to the context it was made in), else in a private main
// context, so that the application's own event loop is not entered.
GDBusConnection *connectTo(const QByteArray &address, Deadline deadline, GMainContext *ownContext = nullptr)
{
    // Returns null at once when no time is left, without creating a context.
    if (millisecondsLeft(deadline) <= 0)
        return nullptr;
    // Pushing the context as the thread default makes the asynchronous connect deliver its
    // callback to this context, which is iterated below.
    GMainContext *context = ownContext ? g_main_context_ref(ownContext) : g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable *cancellable = g_cancellable_new();
    // On the heap: in the unlikely case that cancelling does not end the attempt, the callback
    // may still run later and must find its target.
    auto *attempt = new ConnectAttempt;
    const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                            | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(
        address.constData(), flags, nullptr, cancellable,
        [](GObject *, GAsyncResult *result, gpointer data) {
            auto *target = static_cast<ConnectAttempt *>(data);
            // A failed or cancelled connect leaves connection null but still sets done, which ends
            // the wait.
            target->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
            target->done = true;
        },
        attempt);

    // Each round attaches a one-shot timer for the time left, so the blocking iteration returns at
    // the deadline even if nothing else happens.
    auto iterateUntil = [&](Deadline until) {
        while (!attempt->done) {
            const int left = millisecondsLeft(until);
            if (left <= 0)
                return;
            GSource *wake = g_timeout_source_new(guint(left));
            g_source_set_callback(wake, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr, nullptr);
            g_source_attach(wake, context);
            g_main_context_iteration(context, TRUE);
            g_source_destroy(wake);
            g_source_unref(wake);
        }
    };
    iterateUntil(deadline);
    if (!attempt->done) {
        // After the deadline, cancels the attempt and waits up to 50 ms more for the callback, so
        // the attempt can usually be freed.
        g_cancellable_cancel(cancellable);
        iterateUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    }
    GDBusConnection *connection = nullptr;
    if (attempt->done) {
        connection = attempt->connection;
        delete attempt;
    } // else: left to the callback that never came; a few bytes, only when the bus is stuck
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (connection)
        g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

QByteArray sessionBusAddress()
{
    // The address comes from the environment first, then from the per-user socket if it exists,
    // otherwise it is empty.
    QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    // The per-user bus of systemd and dbus-broker; never auto-launch a bus of our own.
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtimeDir + "/bus")))
        return "unix:path=" + runtimeDir + "/bus";
    return {};
}

} // namespace

AtspiClient::AtspiClient(DisplayBusAddress displayBusAddress)
    : m_displayBusAddress(std::move(displayBusAddress))
{
}

// Closes synchronously before releasing the last reference held here.
AtspiClient::~AtspiClient()
{
    if (m_bus) {
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }
}

bool AtspiClient::readsAddressOf(const QString &appId)
{
    // Only these two app ids are treated as browsers whose page address is read from the
    // accessibility tree.
    return appId == u"com.google.Chrome" || appId == u"com.microsoft.edgemac";
}

std::optional<QString> accessibilityBusAddress(const AtspiClient::DisplayBusAddress &displayBusAddress, Deadline deadline)
{
    // The sources are tried in order: AT_SPI_BUS_ADDRESS, then the display's address callback,
    // then a GetAddress call to org.a11y.Bus on the session bus.
    const QByteArray fromEnvironment = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return QString::fromUtf8(fromEnvironment);
    if (displayBusAddress) {
        if (auto fromDisplay = displayBusAddress(deadline))
            return fromDisplay;
    }
    // The session's accessibility bus launcher knows the address.
    const QByteArray session = sessionBusAddress();
    if (session.isEmpty())
        return std::nullopt;
    // A temporary connection made with the same deadline, used only to ask for the address.
    GDBusConnection *sessionBus = connectTo(session, deadline);
    if (!sessionBus)
        return std::nullopt;
    std::optional<QString> address;
    // Unlike the calls on the accessibility bus, this one allows auto-start, so the accessibility
    // bus launcher can be started on demand.
    if (const Variant reply = call(sessionBus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                   "(s)", deadline, G_DBUS_CALL_FLAGS_NONE)) {
        const gchar *value = nullptr;
        g_variant_get(reply.get(), "(&s)", &value);
        if (value && *value)
            address = QString::fromUtf8(value);
    }
    // Closes without waiting and releases the connection once the address has been read.
    g_dbus_connection_close(sessionBus, nullptr, nullptr, nullptr);
    g_object_unref(sessionBus);
    return address;
}

GDBusConnection *connectToBus(const QByteArray &address, Deadline deadline, GMainContext *context)
{
    return connectTo(address, deadline, context);
}

std::optional<QString> AtspiClient::busAddress(Deadline deadline)
{
    return accessibilityBusAddress(m_displayBusAddress, deadline);
}

GDBusConnection *AtspiClient::bus(Deadline deadline)
{
    // Reuses an open connection; a closed one is released and replaced, and the address is looked
    // up afresh.
    if (m_bus && !g_dbus_connection_is_closed(m_bus))
        return m_bus;
    if (m_bus) {
        g_object_unref(m_bus);
        m_bus = nullptr;
    }
    // On failure m_bus stays null, and the next call tries again.
    if (const auto address = busAddress(deadline))
        m_bus = connectTo(address->toUtf8(), deadline);
    return m_bus;
}

std::optional<QString> AtspiClient::documentAddress(qint64 pid, const QString &windowTitle, Deadline deadline)
{
    GDBusConnection *connection = bus(deadline);
    if (!connection)
        return std::nullopt;
    // Every step shares the one deadline; if any step fails, there is no address.
    const auto app = applicationOf(connection, pid, deadline);
    if (!app)
        return std::nullopt;
    const auto window = windowOf(connection, *app, windowTitle, deadline);
    if (!window)
        return std::nullopt;
    return showingDocumentAddress(connection, *window, deadline);
}

namespace {

constexpr const char *textInterface = "org.a11y.atspi.Text";

// Counts every UTF-16 unit except low surrogates, so a surrogate pair counts once. For example, a
// letter followed by an emoji is three units and two code points.
qsizetype codePointsOf(QStringView text)
{
    qsizetype count = 0;
    for (const QChar c : text)
        count += c.isLowSurrogate() ? 0 : 1;
    return count;
}

int charactersOf(const QString &text)
{
    // Counts grapheme clusters, so a base letter with a combining mark counts as one character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

RequestSelection AtspiClient::selectRequest(const AccessibleObject &object, const QString &request, Deadline deadline)
{
    using Outcome = RequestSelection::Outcome;
    // An invalid object, or no bus, gives NoText without any call.
    GDBusConnection *connection = object.isValid() ? bus(deadline) : nullptr;
    if (!connection)
        return {Outcome::NoText, 0};
    bool timedOut = false;
    const Variant caretReply = callTimed(connection, object.busName, object.path, "org.freedesktop.DBus.Properties", "Get",
                                         g_variant_new("(ss)", textInterface, "CaretOffset"), "(v)", deadline, timedOut);
    if (!caretReply)
        return {timedOut ? Outcome::Unanswered : Outcome::NoText, 0};
    gint32 caret = -1;
    {
        GVariant *inner = nullptr;
        g_variant_get(caretReply.get(), "(v)", &inner);
        const Variant value(inner);
        if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32))
            caret = g_variant_get_int32(value.get());
    }
    // A negative caret, or a CaretOffset that is not an int32, means the object has no usable
    // text.
    if (caret < 0)
        return {Outcome::NoText, 0};
    // Only a known request may be looked for; an unknown one leaves a field with text alone.
    if (request.isEmpty())
        return {Outcome::NotBeforeCaret, 0};

    // Enough text before the caret for the request in either unit, and for a little whitespace
    // the buffer left out.
    const gint32 span = gint32(std::min<qsizetype>(caret, request.size() * 2 + 16));
    // Example: with the caret at 40 and a 5-unit request, span is min(40, 5*2+16 = 26) = 26, so
    // the text from offset 14 to 40 is asked for.
    const Variant textReply = callTimed(connection, object.busName, object.path, textInterface, "GetText",
                                        g_variant_new("(ii)", caret - span, caret), "(s)", deadline, timedOut);
    if (!textReply)
        return {timedOut ? Outcome::Unanswered : Outcome::NoText, 0};
    const gchar *utf8 = nullptr;
    g_variant_get(textReply.get(), "(&s)", &utf8);
    const QString before = QString::fromUtf8(utf8 ? utf8 : "");
    // The range's length in the toolkit's own unit is `span`: it tells which unit that is.
    const bool codePointUnits = codePointsOf(before) == span;
    if (!codePointUnits && before.size() != span)
        return {Outcome::NotBeforeCaret, 0};
    const std::optional<qsizetype> start = requestStartIn(before, request);
    // No start means the request was not found in the text before the caret.
    if (!start)
        return {Outcome::NotBeforeCaret, 0};
    const QStringView range = QStringView(before).sliced(*start);
    // Converts the found range back into the toolkit's unit, so the selection offsets line up with
    // the caret.
    const gint32 length = gint32(codePointUnits ? codePointsOf(range) : range.size());
    // The count is in grapheme clusters, for a caller that selects with keys instead.
    const int characters = charactersOf(range.toString());

    // GTK changes a selection only where there is one (SetSelection) and adds one only where
    // there is none (AddSelection); Qt does either. Both leave the caret at the range's end.
    for (const char *method : {"SetSelection", "AddSelection"}) {
        // SetSelection takes the selection number (0, the first selection) plus start and end;
        // AddSelection takes only start and end.
        GVariant *parameters = std::strcmp(method, "SetSelection") == 0
            ? g_variant_new("(iii)", 0, caret - length, caret)
            : g_variant_new("(ii)", caret - length, caret);
        const Variant reply = callTimed(connection, object.busName, object.path, textInterface, method, parameters,
                                        "(b)", deadline, timedOut);
        // A time-out stops at once; a refusal or an error moves on to the next method.
        if (timedOut)
            return {Outcome::Unanswered, 0};
        gboolean selected = FALSE;
        if (reply)
            g_variant_get(reply.get(), "(b)", &selected);
        if (selected)
            return {Outcome::Selected, characters};
    }
    // Neither method selected anything, so the caller must select the characters with keystrokes.
    return {Outcome::SelectByKeys, characters};
}

} // namespace platform::desktop
