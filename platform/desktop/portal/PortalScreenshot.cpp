#include "platform/desktop/portal/PortalScreenshot.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <glib/gstdio.h>
#pragma pop_macro("signals")

#include <map>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace platform::desktop {

namespace {

Q_LOGGING_CATEGORY(lcPortal, "vireot.portal", QtWarningMsg)

constexpr const char *portalName = "org.freedesktop.portal.Desktop";
constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
constexpr const char *storeName = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char *storePath = "/org/freedesktop/impl/portal/PermissionStore";
constexpr int callTimeoutMs = 10000;

// The portal's application id of an unsandboxed process.
constexpr const char *hostAppId = "";

// How a user who chose Deny allows screenshots again: GNOME has no setting for unsandboxed
// applications, so the log names the one command that does it.
const QString allowAgain = QStringLiteral(
    "to allow them, run: gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
    "--object-path /org/freedesktop/impl/portal/PermissionStore "
    "--method org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot \"\" \"['yes']\"");

QString takeMessage(GError *error)
{
    if (!error)
        return QStringLiteral("no reason given");
    g_dbus_error_strip_remote_error(error);
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

// The screenshot file named by the portal's answer, read and deleted: it shows the user's
// screen and must not stay behind. Only a regular file is removed.
PortalShot readAndDelete(const QString &uri)
{
    GError *error = nullptr;
    char *path = g_filename_from_uri(uri.toUtf8().constData(), nullptr, &error);
    if (!path)
        return {{}, QStringLiteral("the portal named no local file (%1): %2").arg(uri, takeMessage(error))};
    const QString file = QString::fromLocal8Bit(path);
    QImage image(file);
    GStatBuf status;
    if (g_lstat(path, &status) == 0 && S_ISREG(status.st_mode))
        g_unlink(path);
    g_free(path);
    qCDebug(lcPortal).noquote() << "screenshot file read and deleted:" << file;
    if (image.isNull())
        return {{}, QStringLiteral("the screenshot file %1 could not be read as an image").arg(file)};
    return {image, {}};
}

void deleteFileOf(const QString &uri)
{
    char *path = g_filename_from_uri(uri.toUtf8().constData(), nullptr, nullptr);
    if (!path)
        return;
    GStatBuf status;
    if (g_lstat(path, &status) == 0 && S_ISREG(status.st_mode))
        g_unlink(path);
    g_free(path);
}

} // namespace

struct PortalScreenshot::Request
{
    QByteArray path;
    QByteArray owner; // the portal's unique name: answers come from it alone
    guint subscription = 0;

    // Answered by the portal, from the bus connection's message thread (or the subscription on
    // the caller's thread, whichever comes first); the caller reads it.
    bool isAnswered()
    {
        std::lock_guard lock(mutex);
        return answered;
    }
    void answer(guint32 code, QString file)
    {
        std::lock_guard lock(mutex);
        if (answered)
            return;
        answered = true;
        response = code;
        uri = std::move(file);
        if (abandoned && !uri.isEmpty())
            deleteFileOf(uri);
    }
    // The caller gives up waiting, unless the answer came meanwhile (then it is taken).
    bool abandon()
    {
        std::lock_guard lock(mutex);
        abandoned = !answered;
        return abandoned;
    }
    std::pair<guint32, QString> result()
    {
        std::lock_guard lock(mutex);
        return {response, uri};
    }

    // The answer in a Response signal's parameters, if they are one.
    static std::optional<std::pair<guint32, QString>> parse(GVariant *parameters)
    {
        if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
            return std::nullopt;
        guint32 code = 2;
        GVariant *results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &code, &results);
        const char *file = nullptr;
        QString uri;
        if (g_variant_lookup(results, "uri", "&s", &file))
            uri = QString::fromUtf8(file);
        g_variant_unref(results);
        return std::make_pair(code, uri);
    }

    static void onResponse(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                           GVariant *parameters, gpointer data)
    {
        if (const auto answer = parse(parameters))
            static_cast<std::shared_ptr<Request> *>(data)->get()->answer(answer->first, answer->second);
    }

private:
    std::mutex mutex;
    bool answered = false;
    bool abandoned = false; // the caller gave up waiting: the file goes as soon as it comes
    guint32 response = 2;
    QString uri;
};

// The requests waiting for their answer. The bus connection's message thread, which runs
// whether or not anyone waits, hands each its answer as it arrives: a screenshot that comes
// after its caller gave up is deleted at once, not at the next capture.
struct PortalScreenshot::Pending
{
    std::mutex mutex;
    std::map<QByteArray, std::shared_ptr<Request>> requests;
    GMainContext *waiting = nullptr; // woken for each answer

    void add(const std::shared_ptr<Request> &request)
    {
        std::lock_guard lock(mutex);
        requests[request->path] = request;
    }
    void remove(const QByteArray &path)
    {
        std::lock_guard lock(mutex);
        requests.erase(path);
    }

    static GDBusMessage *onMessage(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer data)
    {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL
            || g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.portal.Request") != 0
            || g_strcmp0(g_dbus_message_get_member(message), "Response") != 0)
            return message;
        Pending *self = static_cast<std::shared_ptr<Pending> *>(data)->get();
        std::shared_ptr<Request> request;
        {
            std::lock_guard lock(self->mutex);
            const auto found = self->requests.find(QByteArray(g_dbus_message_get_path(message)));
            if (found == self->requests.end() || found->second->owner != g_dbus_message_get_sender(message))
                return message;
            request = found->second;
            self->requests.erase(found);
        }
        if (const auto answer = Request::parse(g_dbus_message_get_body(message)))
            request->answer(answer->first, answer->second);
        g_main_context_wakeup(self->waiting);
        return message;
    }
};

PortalScreenshot::PortalScreenshot()
    : m_context(g_main_context_new())
    , m_pending(std::make_shared<Pending>())
{
    m_pending->waiting = m_context;
}

PortalScreenshot::~PortalScreenshot()
{
    collectLateAnswers();
    for (const auto &request : m_late)
        g_dbus_connection_signal_unsubscribe(m_bus, request->subscription);
    if (m_bus) {
        g_dbus_connection_remove_filter(m_bus, m_filter);
        g_object_unref(m_bus);
    }
    // Pending idle dispatches of unsubscribed signals only free their data.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_unref(m_context);
}

void PortalScreenshot::cancel()
{
    m_cancelled = true;
    g_main_context_wakeup(m_context);
}

bool PortalScreenshot::connect(QString *error)
{
    if (m_bus)
        return true;
    GError *failure = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!m_bus) {
        *error = QStringLiteral("the session bus is not reachable: ") + takeMessage(failure);
        return false;
    }
    m_filter = g_dbus_connection_add_filter(m_bus, &Pending::onMessage, new std::shared_ptr<Pending>(m_pending),
                                            [](gpointer data) { delete static_cast<std::shared_ptr<Pending> *>(data); });
    return true;
}

// The unique bus name of the running portal, started if need be. Answers are only taken from
// it: a Response from anyone else could name any file of the user's for deletion.
QString PortalScreenshot::portalOwner(QString *error)
{
    GError *failure = nullptr;
    GVariant *version = g_dbus_connection_call_sync(
        m_bus, portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.portal.Screenshot", "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &failure);
    if (!version) {
        *error = QStringLiteral("the desktop portal offers no screenshots (is xdg-desktop-portal-gnome installed?): ")
            + takeMessage(failure);
        return {};
    }
    g_variant_unref(version);
    GVariant *owner = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner",
                                                  g_variant_new("(s)", portalName), G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &failure);
    if (!owner) {
        *error = QStringLiteral("the desktop portal went away: ") + takeMessage(failure);
        return {};
    }
    const char *name = nullptr;
    g_variant_get(owner, "(&s)", &name);
    const QString result = QString::fromUtf8(name);
    g_variant_unref(owner);
    return result;
}

ScreenshotPermission PortalScreenshot::permission()
{
    QString error;
    if (!connect(&error))
        return {ScreenshotPermission::Unreachable, error};
    GError *failure = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(m_bus, storeName, storePath, storeName, "Lookup",
                                                  g_variant_new("(ss)", "screenshot", "screenshot"),
                                                  G_VARIANT_TYPE("(a{sas}v)"), G_DBUS_CALL_FLAGS_NONE,
                                                  callTimeoutMs, nullptr, &failure);
    const ScreenshotPermission notAsked{
        ScreenshotPermission::NotAsked,
        QStringLiteral("Vireot has not been allowed to take screenshots yet: the desktop portal asks once, "
                       "at the first screen capture")};
    if (!reply) {
        // The store keeps no screenshot table until the first answer.
        if (failure && g_dbus_error_is_remote_error(failure)) {
            gchar *name = g_dbus_error_get_remote_error(failure);
            const bool notFound = g_strcmp0(name, "org.freedesktop.portal.Error.NotFound") == 0;
            g_free(name);
            if (notFound) {
                g_error_free(failure);
                return notAsked;
            }
        }
        return {ScreenshotPermission::Unreachable,
                QStringLiteral("the desktop portal's PermissionStore is not reachable: ") + takeMessage(failure)};
    }
    GVariant *apps = nullptr;
    GVariant *data = nullptr;
    g_variant_get(reply, "(@a{sas}v)", &apps, &data);
    const char **answers = nullptr;
    QString answer;
    if (g_variant_lookup(apps, hostAppId, "^a&s", &answers)) {
        if (answers && answers[0])
            answer = QString::fromUtf8(answers[0]);
        g_free(answers);
    }
    g_variant_unref(data);
    g_variant_unref(apps);
    g_variant_unref(reply);
    if (answer == QLatin1String("yes"))
        return {ScreenshotPermission::Granted, {}};
    if (answer == QLatin1String("no"))
        return {ScreenshotPermission::Refused,
                QStringLiteral("screenshots were denied to Vireot (and every unsandboxed application) in the "
                               "desktop portal's dialog; ")
                    + allowAgain};
    return notAsked;
}

void PortalScreenshot::collectLateAnswers()
{
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    std::erase_if(m_late, [this](const std::shared_ptr<Request> &request) {
        if (!request->isAnswered())
            return false;
        g_dbus_connection_signal_unsubscribe(m_bus, request->subscription);
        return true;
    });
}

PortalShot PortalScreenshot::take(std::chrono::milliseconds deadline)
{
    QElapsedTimer waited;
    waited.start();
    if (m_cancelled)
        return {{}, QStringLiteral("screen capture is shutting down")};
    QString error;
    if (!connect(&error))
        return {{}, error};
    g_main_context_push_thread_default(m_context);
    collectLateAnswers();
    const QString owner = portalOwner(&error);
    if (owner.isEmpty()) {
        g_main_context_pop_thread_default(m_context);
        return {{}, error};
    }

    // The Request object's path is known before the call (the sender's unique name and a token
    // of ours), so the answer cannot arrive before anyone listens for it.
    QByteArray sender = QByteArray(g_dbus_connection_get_unique_name(m_bus)).mid(1);
    sender.replace('.', '_');
    const QByteArray token = "vireot_" + QByteArray::number(++m_requests) + '_'
        + QByteArray::number(QRandomGenerator::global()->generate());
    auto request = std::make_shared<Request>();
    request->owner = owner.toUtf8();
    const auto subscribe = [&](const QByteArray &path) {
        m_pending->remove(request->path);
        request->path = path;
        m_pending->add(request);
        request->subscription = g_dbus_connection_signal_subscribe(
            m_bus, owner.toUtf8().constData(), "org.freedesktop.portal.Request", "Response", path.constData(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Request::onResponse, new std::shared_ptr<Request>(request),
            [](gpointer data) { delete static_cast<std::shared_ptr<Request> *>(data); });
    };
    subscribe("/org/freedesktop/portal/desktop/request/" + sender + '/' + token);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.constData()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    GError *failure = nullptr;
    GVariant *handle = g_dbus_connection_call_sync(m_bus, portalName, portalPath, "org.freedesktop.portal.Screenshot",
                                                   "Screenshot", g_variant_new("(sa{sv})", "", &options),
                                                   G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                                   nullptr, &failure);
    if (!handle) {
        m_pending->remove(request->path);
        g_dbus_connection_signal_unsubscribe(m_bus, request->subscription);
        g_main_context_pop_thread_default(m_context);
        return {{}, QStringLiteral("the desktop portal refused the screenshot call: ") + takeMessage(failure)};
    }
    const char *path = nullptr;
    g_variant_get(handle, "(&o)", &path);
    if (request->path != path && !request->isAnswered()) {
        // A portal older than handle tokens chose its own path.
        g_dbus_connection_signal_unsubscribe(m_bus, request->subscription);
        subscribe(path);
    }
    g_variant_unref(handle);

    // Wait for the answer, waking at the deadline at the latest.
    while (!request->isAnswered() && !m_cancelled) {
        const qint64 remaining = deadline.count() - waited.elapsed();
        if (remaining <= 0)
            break;
        GSource *timer = g_timeout_source_new(guint(remaining));
        g_source_set_callback(timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, m_context);
        g_main_context_iteration(m_context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    g_main_context_pop_thread_default(m_context);

    if (request->abandon()) {
        // Ask the portal to drop it; should the file come anyway, it is deleted on arrival.
        m_late.push_back(request);
        g_dbus_connection_call(m_bus, portalName, request->path.constData(), "org.freedesktop.portal.Request",
                               "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr,
                               nullptr);
        if (m_cancelled)
            return {{}, QStringLiteral("screen capture is shutting down")};
        return {{}, QStringLiteral("the desktop portal did not answer within %1 s").arg(deadline.count() / 1000.0)};
    }
    m_pending->remove(request->path);
    g_dbus_connection_signal_unsubscribe(m_bus, request->subscription);
    const auto [response, uri] = request->result();
    if (response != 0) {
        if (!uri.isEmpty())
            deleteFileOf(uri);
        if (response == 1)
            return {{}, QStringLiteral("the screenshot was cancelled in the desktop's dialog")};
        const ScreenshotPermission stored = permission();
        if (stored.state == ScreenshotPermission::Refused)
            return {{}, stored.reason};
        return {{}, QStringLiteral("the desktop portal could not take the screenshot (answer %1)").arg(response)};
    }
    if (uri.isEmpty())
        return {{}, QStringLiteral("the desktop portal answered without a screenshot file")};
    return readAndDelete(uri);
}

} // namespace platform::desktop
