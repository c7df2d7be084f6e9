// Screenshots through the desktop portal's D-Bus interface, with a stand-in portal on a private
// session bus that answers when the test says so: the file a portal writes never stays behind,
// also when its answer comes after the capture stopped waiting for it.
#include "platform/desktop/portal/PortalScreenshot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

using namespace platform::desktop;

namespace {

constexpr int waitMs = 10000;

const char *const portalXml = R"(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// The screenshot part of the desktop portal, on a thread of its own: it takes each Screenshot
// call and answers it, with a PNG file it writes, only when answer() is called.
class StandInPortal
{
public:
    explicit StandInPortal(QString address, QString folder)
        : m_address(std::move(address)), m_folder(std::move(folder))
    {
        m_thread = std::thread([this] { run(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready; });
    }
    ~StandInPortal()
    {
        g_main_context_invoke(m_context, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop *>(loop)); return G_SOURCE_REMOVE; }, m_loop);
        m_thread.join();
    }

    bool owned() const { return m_owned; }

    // Whether a Screenshot call is waiting for its answer.
    bool asked()
    {
        std::lock_guard lock(m_mutex);
        return !m_caller.isEmpty();
    }

    // Answers the waiting call with a new file; its path.
    QString answer()
    {
        const QString file = m_folder + QStringLiteral("/Screenshot.png");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(file);
        g_main_context_invoke(m_context, &StandInPortal::sendResponse, this);
        QDeadlineTimer deadline(waitMs);
        while (asked() && !deadline.hasExpired())
            QThread::msleep(5);
        return file;
    }

private:
    void run()
    {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        m_loop = g_main_loop_new(m_context, FALSE);
        m_connection = g_dbus_connection_new_for_address_sync(
            m_address.toUtf8().constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(portalXml, nullptr);
        static const GDBusInterfaceVTable vtable{&StandInPortal::onCall, &StandInPortal::onGetProperty, nullptr, {}};
        g_dbus_connection_register_object(m_connection, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant *reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, waitMs, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            m_owned = result == 1;
            g_variant_unref(reply);
        }
        {
            std::lock_guard lock(m_mutex);
            m_ready = true;
        }
        m_changed.notify_all();
        g_main_loop_run(m_loop);
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    static GVariant *onGetProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                                   GError **, gpointer)
    {
        return g_variant_new_uint32(2);
    }

    static void onCall(GDBusConnection *, const gchar *sender, const gchar *, const gchar *, const gchar *,
                       GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data)
    {
        auto *self = static_cast<StandInPortal *>(data);
        GVariant *options = nullptr;
        g_variant_get(parameters, "(&s@a{sv})", nullptr, &options);
        const char *token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        QByteArray caller = QByteArray(sender).mid(1);
        caller.replace('.', '_');
        const QByteArray path = "/org/freedesktop/portal/desktop/request/" + caller + '/' + token;
        g_variant_unref(options);
        {
            std::lock_guard lock(self->m_mutex);
            self->m_caller = sender;
            self->m_request = path;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.constData()));
    }

    static gboolean sendResponse(gpointer data)
    {
        auto *self = static_cast<StandInPortal *>(data);
        std::lock_guard lock(self->m_mutex);
        const QByteArray uri = QUrl::fromLocalFile(self->m_folder + QStringLiteral("/Screenshot.png")).toEncoded();
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri.constData()));
        g_dbus_connection_emit_signal(self->m_connection, self->m_caller.constData(), self->m_request.constData(),
                                      "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", 0u, &results), nullptr);
        g_dbus_connection_flush_sync(self->m_connection, nullptr, nullptr);
        self->m_caller.clear();
        return G_SOURCE_REMOVE;
    }

    QString m_address;
    QString m_folder;
    std::thread m_thread;
    GMainContext *m_context = nullptr;
    GMainLoop *m_loop = nullptr;
    GDBusConnection *m_connection = nullptr;
    bool m_owned = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    QByteArray m_caller;
    QByteArray m_request;
};

} // namespace

class TestPortalScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answerInTime();
    void lateAnswerIsDeletedAtOnce();

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    std::unique_ptr<StandInPortal> m_portal;
};

void TestPortalScreenshot::initTestCase()
{
    const QString socket = m_dir.filePath(QStringLiteral("bus"));
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                QStringLiteral("--nopidfile"), QStringLiteral("--address=unix:path=") + socket});
    QVERIFY(m_bus.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), waitMs);
    // The portal client's session bus is this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(socket));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Pictures")));
    m_portal = std::make_unique<StandInPortal>(QStringLiteral("unix:path=") + socket,
                                               m_dir.filePath(QStringLiteral("Pictures")));
    QVERIFY(m_portal->owned());
}

void TestPortalScreenshot::cleanupTestCase()
{
    m_portal.reset();
    m_bus.terminate();
    m_bus.waitForFinished(5000);
}

// An answer within the deadline: the picture is read and its file deleted.
void TestPortalScreenshot::answerInTime()
{
    PortalScreenshot portal;
    QString file;
    std::thread answering([&] {
        QDeadlineTimer deadline(waitMs);
        while (!m_portal->asked() && !deadline.hasExpired())
            QThread::msleep(5);
        file = m_portal->answer();
    });
    const PortalShot shot = portal.take(std::chrono::milliseconds(waitMs));
    answering.join();
    QVERIFY2(!shot.image.isNull(), qPrintable(shot.errorDescription));
    QCOMPARE(shot.image.size(), QSize(8, 8));
    QVERIFY(!QFile::exists(file));
}

// The capture gives up before the portal answers; the file the portal writes afterwards is
// deleted as it arrives, while nothing else is captured.
void TestPortalScreenshot::lateAnswerIsDeletedAtOnce()
{
    PortalScreenshot portal;
    const PortalShot shot = portal.take(std::chrono::milliseconds(50));
    QVERIFY(shot.image.isNull());
    QVERIFY2(shot.errorDescription.contains(QLatin1String("did not answer")), qPrintable(shot.errorDescription));
    QVERIFY(m_portal->asked());
    const QString file = m_portal->answer();
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(file), waitMs);
}

QTEST_GUILESS_MAIN(TestPortalScreenshot)
#include "tst_portalscreenshot.moc"
