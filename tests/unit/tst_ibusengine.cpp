// Vireot's IBus engine against a real ibus-daemon on a private bus: the daemon's input contexts
// stand for the fields of applications, typed into and focused as a client of the daemon does,
// and other processes of the user call the engine the way any client of the daemon can.
#include "platform/ibus/IBusAccessChecks.h"
#include "platform/ibus/IBusComponentFile.h"
#include "platform/ibus/IBusEngineService.h"
#include "platform/ibus/IBusKeySource.h"
#include "platform/ibus/IBusLayouts.h"
#include "platform/ibus/IBusTextCommitter.h"
#include "platform/desktop/SetupSteps.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotask.h>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <ibus.h>
#pragma pop_macro("signals")

using namespace platform::ibus;
using platform::CommitResult;

namespace {

constexpr int waitMs = 10000;

// An ibus-daemon of its own, with its own session bus, home and component folder, ended with
// the fixture.
class PrivateIBus
{
public:
    ~PrivateIBus()
    {
        for (QProcess *process : {&m_daemon, &m_bus}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    QString componentFolder() const { return m_dir.filePath(QStringLiteral("components")); }
    QString address() const { return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("ibus")); }
    bool running() const { return m_daemon.state() == QProcess::Running; }
    QString log() { return QString::fromLocal8Bit(m_daemon.readAllStandardError()); }

    // With the plain layout engines IBus itself installs (ibus-engine-simple), as a desktop's
    // daemon has them.
    bool startWithLayoutEngines()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("components"));
        return QFile::copy(QStringLiteral("/usr/share/ibus/component/simple.xml"),
                           componentFolder() + QStringLiteral("/simple.xml"))
            && start();
    }

    bool start()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("components"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The daemon would take one named there for its own and not start.
        environment.remove(QStringLiteral("IBUS_ADDRESS"));
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        environment.insert(QStringLiteral("IBUS_COMPONENT_PATH"), componentFolder());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus")));
        m_bus.setProcessEnvironment(environment);
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
        if (!m_bus.waitForStarted() || !waitForFile(m_dir.filePath(QStringLiteral("bus"))))
            return false;
        m_daemon.setProcessEnvironment(environment);
        m_daemon.start(QStringLiteral("ibus-daemon"),
                       {QStringLiteral("--panel=disable"), QStringLiteral("--emoji-extension=disable"),
                        QStringLiteral("--config=disable"), QStringLiteral("--cache=none"),
                        QStringLiteral("--address=") + address()});
        return m_daemon.waitForStarted() && waitForFile(m_dir.filePath(QStringLiteral("ibus")));
    }

private:
    static bool waitForFile(const QString &path)
    {
        QDeadlineTimer deadline(waitMs);
        while (!QFile::exists(path) && !deadline.hasExpired())
            QTest::qWait(20);
        return QFile::exists(path);
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_daemon;
};

GVariant *textVariant(const char *text)
{
    return ibus_serializable_serialize(IBUS_SERIALIZABLE(ibus_text_new_from_string(text)));
}

// A client of the daemon, as a toolkit's input module is: it makes input contexts (one per
// field), focuses them and hands them the keys; what the engine commits comes back as signals.
class Client
{
public:
    explicit Client(const QString &address)
    {
        GError *error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(
            address.toUtf8().constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) {
            qWarning() << "client:" << error->message;
            g_error_free(error);
            return;
        }
        m_subscription = g_dbus_connection_signal_subscribe(
            m_connection, nullptr, "org.freedesktop.IBus.InputContext", nullptr, nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Client::onSignal, this, nullptr);
    }
    ~Client()
    {
        if (!m_connection)
            return;
        g_dbus_connection_signal_unsubscribe(m_connection, m_subscription);
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }

    bool connected() const { return m_connection; }

    // A new field; `reportsText`: the client tells the engine the text around the cursor.
    QByteArray createField(bool reportsText = false)
    {
        GVariant *reply = call("/org/freedesktop/IBus", "org.freedesktop.IBus", "CreateInputContext",
                               g_variant_new("(s)", "tst_ibusengine"));
        if (!reply)
            return {};
        const char *path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        const QByteArray field(path);
        g_variant_unref(reply);
        const guint caps = IBUS_CAP_FOCUS | (reportsText ? IBUS_CAP_SURROUNDING_TEXT : 0);
        fieldCall(field, "SetCapabilities", g_variant_new("(u)", caps));
        return field;
    }

    // The focus to a field, served by a new engine `engine` made the daemon's engine for every
    // field; without waiting for the daemon to have the engine (when it starts a program for it).
    void focusIn(const QByteArray &field, const char *engine = "vireot-us", bool wait = true)
    {
        fieldCall(field, "FocusIn");
        GVariant *parameters = g_variant_new("(s)", engine);
        if (!wait) {
            g_dbus_connection_call(m_connection, "org.freedesktop.IBus", "/org/freedesktop/IBus", "org.freedesktop.IBus",
                                   "SetGlobalEngine", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                                   nullptr);
            return;
        }
        if (GVariant *reply = call("/org/freedesktop/IBus", "org.freedesktop.IBus", "SetGlobalEngine", parameters))
            g_variant_unref(reply);
    }
    // The focus to a field, served by whichever engine the daemon uses for every field.
    void focusOnly(const QByteArray &field) { fieldCall(field, "FocusIn"); }
    void focusOut(const QByteArray &field) { fieldCall(field, "FocusOut"); }

    // The engine the daemon uses for every field; empty when none.
    QString globalEngine()
    {
        GVariant *reply = call("/org/freedesktop/IBus", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.freedesktop.IBus", "GlobalEngine"));
        if (!reply)
            return {};
        GVariant *boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        GVariant *serialized = g_variant_get_variant(boxed);
        QString name;
        if (IBusSerializable *desc = ibus_serializable_deserialize(serialized)) {
            name = QString::fromUtf8(ibus_engine_desc_get_name(IBUS_ENGINE_DESC(desc)));
            g_object_unref(g_object_ref_sink(desc));
        }
        g_variant_unref(serialized);
        g_variant_unref(boxed);
        g_variant_unref(reply);
        return name;
    }
    void setGlobalEngine(const QString &engine)
    {
        if (GVariant *reply = call("/org/freedesktop/IBus", "org.freedesktop.IBus", "SetGlobalEngine",
                                   g_variant_new("(s)", engine.toUtf8().constData())))
            g_variant_unref(reply);
    }
    void reset(const QByteArray &field) { fieldCall(field, "Reset"); }
    void setPassword(const QByteArray &field)
    {
        GVariant *purpose = g_variant_new("(uu)", guint(IBUS_INPUT_PURPOSE_PASSWORD), 0u);
        if (GVariant *reply = call(field, "org.freedesktop.DBus.Properties", "Set",
                                   g_variant_new("(ssv)", "org.freedesktop.IBus.InputContext", "ContentType", purpose)))
            g_variant_unref(reply);
    }
    void setText(const QByteArray &field, const char *text)
    {
        const guint length = g_utf8_strlen(text, -1);
        fieldCall(field, "SetSurroundingText", g_variant_new("(vuu)", textVariant(text), length, length));
    }

    // A field that starts telling the engine its text only now, as a toolkit does once the
    // application has caught up.
    void startReportingText(const QByteArray &field, const char *text)
    {
        fieldCall(field, "SetCapabilities", g_variant_new("(u)", guint(IBUS_CAP_FOCUS | IBUS_CAP_SURROUNDING_TEXT)));
        setText(field, text);
    }

    // Each character's key, pressed and released, as the daemon receives them from a toolkit.
    void type(const QByteArray &field, const QString &text)
    {
        for (const QChar c : text) {
            const guint keyval = ibus_unicode_to_keyval(c.unicode());
            const guint keycode = evdevCode(c);
            for (const guint state : {0u, guint(IBUS_RELEASE_MASK)}) {
                if (GVariant *reply = call(field, "org.freedesktop.IBus.InputContext", "ProcessKeyEvent",
                                           g_variant_new("(uuu)", keyval, keycode, state)))
                    g_variant_unref(reply);
            }
        }
    }

    // One key press handed to the daemon; whether the daemon answered.
    bool processKey(const QByteArray &field, char letter)
    {
        GVariant *reply = call(field, "org.freedesktop.IBus.InputContext", "ProcessKeyEvent",
                               g_variant_new("(uuu)", guint(letter), evdevCode(QLatin1Char(letter)), 0u));
        if (reply)
            g_variant_unref(reply);
        return reply;
    }

    // The text committed into a field since it was made.
    QString committed(const QByteArray &field) const { return m_commits.value(field); }

private:
    static guint evdevCode(QChar c)
    {
        static const QString rows[] = {QStringLiteral("qwertyuiop"), QStringLiteral("asdfghjkl"),
                                       QStringLiteral("zxcvbnm")};
        static const guint firsts[] = {16, 30, 44};
        if (c == QLatin1Char(' '))
            return 57;
        for (int row = 0; row < 3; ++row) {
            if (const qsizetype at = rows[row].indexOf(c.toLower()); at >= 0)
                return firsts[row] + guint(at);
        }
        return 0;
    }

    void fieldCall(const QByteArray &field, const char *method, GVariant *parameters = nullptr)
    {
        if (GVariant *reply = call(field, "org.freedesktop.IBus.InputContext", method, parameters))
            g_variant_unref(reply);
    }

    GVariant *call(const QByteArray &path, const char *interface, const char *method, GVariant *parameters)
    {
        GError *error = nullptr;
        GVariant *reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.IBus", path.constData(),
                                                      interface, method, parameters, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, waitMs, nullptr, &error);
        if (error) {
            qWarning() << method << "failed:" << error->message;
            g_error_free(error);
        }
        return reply;
    }

    static void onSignal(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *name,
                         GVariant *parameters, gpointer data)
    {
        if (g_strcmp0(name, "CommitText") != 0)
            return;
        GVariant *serialized = nullptr;
        g_variant_get(parameters, "(v)", &serialized);
        IBusText *text = IBUS_TEXT(ibus_serializable_deserialize(serialized));
        static_cast<Client *>(data)->m_commits[QByteArray(path)] += QString::fromUtf8(ibus_text_get_text(text));
        g_object_unref(g_object_ref_sink(text));
        g_variant_unref(serialized);
    }

    GDBusConnection *m_connection = nullptr;
    guint m_subscription = 0;
    QHash<QByteArray, QString> m_commits;
};

// The keys the engine hands on, as text: each key's characters, "|" for a pointer press.
QString describe(const QList<KeyEvent> &events)
{
    QString text;
    for (const KeyEvent &event : events) {
        if (event.type == KeyEvent::MouseDown)
            text += QLatin1Char('|');
        else if (event.type == KeyEvent::KeyDown && event.characters)
            text += *event.characters;
    }
    return text;
}

} // namespace

class TestIBusEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void otherProcessesAreRefused_data();
    void otherProcessesAreRefused();
    void resetIsAClick();
    void replyGoesOnlyToTheTriggersField_data();
    void replyGoesOnlyToTheTriggersField();
    void componentCommandLinesAreQuoted();
    void aLateFirstReportIsWaitedFor();
    // Ends the service: last.
    void endingLeavesTheDaemonServing();
    void noDaemonNamesTheDesktopsStep_data();
    void noDaemonNamesTheDesktopsStep();
    // After the shared engine has ended: one service at a time in a process (IBus's connection
    // is the process's).
    void vireotChoosesItsEngine_data();
    void vireotChoosesItsEngine();

private:
    QByteArray focusedField(bool reportsText = false);
    void focus(const QByteArray &field);
    QString callAsOtherProcess(const QStringList &arguments);

    std::unique_ptr<PrivateIBus> m_ibus;
    std::shared_ptr<IBusEngineService> m_service;
    std::unique_ptr<Client> m_client;
    QList<KeyEvent> m_keys;
    QSet<QString> m_engines; // every engine that served a field so far
};

void TestIBusEngine::initTestCase()
{
    ibus_init();
    m_ibus = std::make_unique<PrivateIBus>();
    QVERIFY2(m_ibus->start(), qPrintable(m_ibus->log()));
    qputenv("IBUS_ADDRESS", m_ibus->address().toUtf8());
    m_service = std::make_shared<IBusEngineService>(
        QList<EngineLayout>{{QStringLiteral("vireot-us"), QStringLiteral("us"), {}, QStringLiteral("English (US)")}},
        QStringLiteral("/nonexistent/vireot"));
    QVERIFY2(m_service->waitUntilConnected(waitMs), qPrintable(m_service->state().problem));
    m_service->keys().install([this](const KeyEvent &event) { m_keys.append(event); });
    m_client = std::make_unique<Client>(m_ibus->address());
    QVERIFY(m_client->connected());
}

void TestIBusEngine::cleanupTestCase()
{
    m_client.reset();
    m_service.reset();
    m_ibus.reset();
}

void TestIBusEngine::init()
{
    m_keys.clear();
}

// A new field of the client with the focus and a Vireot engine serving it.
QByteArray TestIBusEngine::focusedField(bool reportsText)
{
    const QByteArray field = m_client->createField(reportsText);
    focus(field);
    return field;
}

void TestIBusEngine::focus(const QByteArray &field)
{
    // The daemon may first hand an engine of the fields before on to this one: the focus
    // counts once the new engine has it.
    m_client->focusIn(field);
    QDeadlineTimer deadline(waitMs);
    const auto served = [this] {
        const FieldState state = m_service->state();
        return state.focused && !m_engines.contains(state.enginePath);
    };
    while (!served() && !deadline.hasExpired())
        QTest::qWait(10);
    m_engines.insert(m_service->state().enginePath);
}

// gdbus as another process of the user, a client of the same daemon; its error output.
QString TestIBusEngine::callAsOtherProcess(const QStringList &arguments)
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--address"),
                                                     m_ibus->address(), QStringLiteral("--dest"),
                                                     QString::fromLatin1(IBusEngineService::componentName)}
                                             + arguments);
    if (!gdbus.waitForFinished(waitMs))
        return QStringLiteral("gdbus did not finish");
    return gdbus.exitCode() == 0 ? QString() : QString::fromLocal8Bit(gdbus.readAllStandardError());
}

void TestIBusEngine::otherProcessesAreRefused_data()
{
    QTest::addColumn<QStringList>("call");
    // The engine serving the focused field, filled in by the test.
    const QString engine = QStringLiteral("ENGINE");
    const auto method = [&](const char *name) {
        return QStringList{QStringLiteral("--object-path"), engine, QStringLiteral("--method"),
                           QStringLiteral("org.freedesktop.IBus.Engine.") + QLatin1String(name)};
    };
    // "vireot": the trigger, typed or made up as the field's text.
    QTest::newRow("keys") << method("ProcessKeyEvent") + QStringList{QStringLiteral("118"), QStringLiteral("47"),
                                                                      QStringLiteral("0")};
    QTest::newRow("field text")
        << method("SetSurroundingText")
               + QStringList{QStringLiteral("<('IBusText', @a{sv} {}, 'hi vireot', <('IBusAttrList', @a{sv} {}, "
                                            "@av [])>)>"),
                             QStringLiteral("9"), QStringLiteral("9")};
    QTest::newRow("focus") << method("FocusOut");
    QTest::newRow("reset") << method("Reset");
    QTest::newRow("field purpose")
        << QStringList{QStringLiteral("--object-path"), engine, QStringLiteral("--method"),
                       QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.freedesktop.IBus.Engine"),
                       QStringLiteral("ContentType"), QStringLiteral("<(uint32 0, uint32 0)>")};
    QTest::newRow("destroy") << QStringList{QStringLiteral("--object-path"), engine, QStringLiteral("--method"),
                                            QStringLiteral("org.freedesktop.IBus.Service.Destroy")};
    QTest::newRow("new engine") << QStringList{QStringLiteral("--object-path"),
                                               QStringLiteral("/org/freedesktop/IBus/Factory"), QStringLiteral("--method"),
                                               QStringLiteral("org.freedesktop.IBus.Factory.CreateEngine"),
                                               QStringLiteral("vireot-us")};
}

// Only the daemon may call the engine: any other process reaching it through the daemon's bus
// is refused, the field and the engine's view of it stay as they were, and the daemon's own
// calls go on working.
void TestIBusEngine::otherProcessesAreRefused()
{
    QFETCH(QStringList, call);
    const QByteArray field = focusedField(true);
    m_client->setText(field, "hello");
    QTRY_COMPARE_WITH_TIMEOUT(m_service->state().surroundingText, QStringLiteral("hello"), waitMs);
    const FieldState before = m_service->state();
    QVERIFY(before.enginePath.startsWith(QLatin1String("/org/freedesktop/IBus/Engine/")));
    call.replaceInStrings(QStringLiteral("ENGINE"), before.enginePath);

    const QString refusal = callAsOtherProcess(call);
    QVERIFY2(refusal.contains(QLatin1String("AccessDenied")), qPrintable(refusal));

    // The daemon's own calls come after the refused one: once a key the daemon passes arrives,
    // the refused call would have shown.
    m_client->type(field, QStringLiteral("k"));
    QTRY_COMPARE_WITH_TIMEOUT(describe(m_keys), QStringLiteral("k"), waitMs);
    const FieldState after = m_service->state();
    QVERIFY(after.focused);
    QCOMPARE(after.engineName, before.engineName);
    QCOMPARE(after.password, before.password);
    QCOMPARE(after.surroundingText, QStringLiteral("hello"));
    QCOMPARE(m_client->committed(field), QString());
    m_client->focusOut(field);
}

// The client resets the field when the user clicks in it: the keys before the click and those
// after it are told apart by a pointer press, in order with them.
void TestIBusEngine::resetIsAClick()
{
    const QByteArray field = focusedField();
    m_client->type(field, QStringLiteral("hello"));
    m_client->reset(field);
    m_client->type(field, QStringLiteral(" hi vireot"));
    QTRY_COMPARE_WITH_TIMEOUT(describe(m_keys), QStringLiteral("hello| hi vireot"), waitMs);
    m_client->focusOut(field);
}

void TestIBusEngine::replyGoesOnlyToTheTriggersField_data()
{
    QTest::addColumn<QString>("after"); // what happens between the trigger and the reply
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing") << QString() << int(CommitResult::Committed) << QString();
    QTest::newRow("the focus moves to another field")
        << QStringLiteral("other") << int(CommitResult::Refused) << QStringLiteral("focus moved to another field");
    QTest::newRow("the focus leaves and comes back")
        << QStringLiteral("away and back") << int(CommitResult::Refused)
        << QStringLiteral("focus moved to another field");
    QTest::newRow("a click in the field")
        << QStringLiteral("reset") << int(CommitResult::Refused) << QStringLiteral("focus moved to another field");
    QTest::newRow("the field becomes a password field")
        << QStringLiteral("password") << int(CommitResult::Refused) << QStringLiteral("the field is a password field");
}

// The reply is committed only into the field its trigger was typed in, while it still has the
// focus: never into a field the focus moved to, nor after a click that may have moved the caret.
void TestIBusEngine::replyGoesOnlyToTheTriggersField()
{
    QFETCH(QString, after);
    QFETCH(int, outcome);
    QFETCH(QString, reason);
    const QByteArray field = focusedField();
    m_client->type(field, QStringLiteral("hi vireot"));
    QTRY_COMPARE_WITH_TIMEOUT(describe(m_keys), QStringLiteral("hi vireot"), waitMs);

    QByteArray other;
    if (after == QLatin1String("other")) {
        m_client->focusOut(field);
        other = focusedField();
    } else if (after == QLatin1String("away and back")) {
        m_client->focusOut(field);
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->state().focused, waitMs);
        focus(field);
    } else if (after == QLatin1String("reset")) {
        m_client->reset(field);
        QTRY_COMPARE_WITH_TIMEOUT(describe(m_keys), QStringLiteral("hi vireot|"), waitMs);
    } else if (after == QLatin1String("password")) {
        m_client->setPassword(field);
        QTRY_VERIFY_WITH_TIMEOUT(m_service->state().password, waitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_service->state().focused, waitMs);

    IBusTextCommitter committer(m_service);
    const CommitResult result = QCoro::waitFor(
        committer.replaceFieldText(QStringLiteral("Hello!"), QStringLiteral("vireot"), QStringLiteral("hi vireot"), 9));
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.reason, reason);
    if (outcome == CommitResult::Committed) {
        QCOMPARE(result.deleted, 9);
        QTRY_COMPARE_WITH_TIMEOUT(m_client->committed(field), QStringLiteral("Hello!"), waitMs);
    } else {
        // A commit would have come back before the answer.
        QCOMPARE(m_client->committed(field), QString());
        if (!other.isEmpty())
            QCOMPARE(m_client->committed(other), QString());
    }
    m_client->focusOut(other.isEmpty() ? field : other);
}

// The daemon splits the component's command lines by the shell's rules: a path with a space and a
// quote comes back whole, and the daemon lists the engines and starts the program through it.
void TestIBusEngine::componentCommandLinesAreQuoted()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("My Vireot's \"build\""));
    QVERIFY(QDir().mkpath(folder));
    const QString executable = folder + QStringLiteral("/vireot");
    const QString started = dir.filePath(QStringLiteral("started"));
    {
        QFile script(executable);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "if [ \"$1\" = --ibus-engines ]; then\n"
                     "  echo '<engines><engine><name>vireot-quoted</name><longname>Vireot</longname>"
                     "<language>other</language><layout>us</layout></engine></engines>'\n"
                     "  exit 0\n"
                     "fi\n"
                     "printf '%s\\n' \"$@\" >'"
                     + started.toUtf8() + "'\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    }

    PrivateIBus ibus;
    {
        QFile component(ibus.componentFolder() + QStringLiteral("/vireot.xml"));
        QVERIFY(QDir().mkpath(ibus.componentFolder()));
        QVERIFY(component.open(QIODevice::WriteOnly));
        component.write(componentXml(executable));
    }
    IBusComponent *parsed
        = ibus_component_new_from_file((ibus.componentFolder() + QStringLiteral("/vireot.xml")).toUtf8().constData());
    QVERIFY(parsed);
    gint argc = 0;
    gchar **argv = nullptr;
    QVERIFY(g_shell_parse_argv(ibus_component_get_exec(parsed), &argc, &argv, nullptr));
    const QStringList exec{QString::fromUtf8(argv[0]), QString::fromUtf8(argv[1])};
    g_strfreev(argv);
    g_object_unref(parsed);
    QCOMPARE(exec, (QStringList{executable, QStringLiteral("--ibus")}));
    QVERIFY(g_shell_parse_argv(commandLine(executable, QStringLiteral("--ibus-engines")).toUtf8().constData(), &argc,
                               &argv, nullptr));
    QCOMPARE(QString::fromUtf8(argv[0]), executable);
    g_strfreev(argv);

    // The daemon reads the component at its start: it runs the engines command, and choosing
    // the engine runs the program.
    QVERIFY2(ibus.start(), qPrintable(ibus.log()));
    Client client(ibus.address());
    QVERIFY(client.connected());
    const QByteArray field = client.createField();
    client.focusIn(field, "vireot-quoted", false);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), waitMs);
    QFile arguments(started);
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    QCOMPARE(arguments.readAll(), QByteArray("--ibus\n"));
}

void TestIBusEngine::vireotChoosesItsEngine_data()
{
    QTest::addColumn<QString>("before"); // the daemon's engine before Vireot starts
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("after"); // the daemon's engine once Vireot has ended
    const QString french = QStringLiteral("xkb:fr::fra");
    QTest::newRow("switched off") << french << QStringList{QStringLiteral("on"), QStringLiteral("off")} << french;
    QTest::newRow("quitting while on") << french << QStringList{QStringLiteral("on")} << french;
    QTest::newRow("no engine in use before")
        << QString() << QStringList{QStringLiteral("on"), QStringLiteral("off")} << QStringLiteral("xkb:us::eng");
    QTest::newRow("another engine chosen meanwhile")
        << french << QStringList{QStringLiteral("on"), QStringLiteral("choose xkb:fr:bepo:fra"), QStringLiteral("off")}
        << QStringLiteral("xkb:fr:bepo:fra");
    QTest::newRow("monitoring moves to another view")
        << french
        << QStringList{QStringLiteral("on"), QStringLiteral("on"), QStringLiteral("off first"), QStringLiteral("type"),
                       QStringLiteral("off")}
        << french;
}

// Where nobody picks input sources, Vireot makes its engine the daemon's while a monitor is
// installed, and gives back the engine in use before once the last one is removed or Vireot
// ends, unless the user chose another meanwhile.
void TestIBusEngine::vireotChoosesItsEngine()
{
    QFETCH(QString, before);
    QFETCH(QStringList, steps);
    QFETCH(QString, after);
    m_service.reset(); // run alone, the test case's own is still there
    PrivateIBus ibus;
    QVERIFY2(ibus.startWithLayoutEngines(), qPrintable(ibus.log()));
    Client client(ibus.address());
    QVERIFY(client.connected());
    if (!before.isEmpty()) {
        client.setGlobalEngine(before);
        QCOMPARE(client.globalEngine(), before);
    }
    const QByteArray address = qgetenv("IBUS_ADDRESS");
    qputenv("IBUS_ADDRESS", ibus.address().toUtf8());
    auto service = std::make_shared<IBusEngineService>(
        QList<EngineLayout>{{QStringLiteral("vireot-us"), QStringLiteral("us"), {}, QStringLiteral("English (US)")}},
        QStringLiteral("/nonexistent/vireot"));
    // The service's thread reads the address as it connects.
    const bool connected = service->waitUntilConnected(waitMs);
    qputenv("IBUS_ADDRESS", address);
    QVERIFY2(connected, qPrintable(service->state().problem));
    auto keySource = std::make_shared<IBusKeySource>(service, EngineChoice::Vireot);

    std::vector<std::unique_ptr<platform::KeyMonitorHandle>> monitors;
    QList<KeyEvent> newestKeys;
    for (const QString &step : steps) {
        if (step == QLatin1String("on")) {
            newestKeys.clear();
            monitors.push_back(keySource->install([&newestKeys](const KeyEvent &event) { newestKeys.append(event); }));
            QVERIFY(monitors.back());
            QTRY_VERIFY_WITH_TIMEOUT(isVireotEngine(client.globalEngine()), waitMs);
        } else if (step == QLatin1String("off first")) {
            monitors.erase(monitors.begin());
        } else if (step == QLatin1String("type")) {
            // The keys go to the monitor installed last, through Vireot's engine, still the daemon's.
            const QByteArray field = client.createField();
            client.focusOnly(field);
            client.type(field, QStringLiteral("k"));
            QTRY_COMPARE_WITH_TIMEOUT(describe(newestKeys), QStringLiteral("k"), waitMs);
            QVERIFY(isVireotEngine(client.globalEngine()));
            client.focusOut(field);
        } else if (step.startsWith(QLatin1String("choose "))) {
            const QString engine = step.mid(7);
            client.setGlobalEngine(engine);
            QTRY_COMPARE_WITH_TIMEOUT(service->state().globalEngine, engine, waitMs);
        } else if (step == QLatin1String("off")) {
            monitors.clear();
            if (before != after)
                continue; // the engine chosen meanwhile stays: nothing to wait for
            QTRY_COMPARE_WITH_TIMEOUT(client.globalEngine(), after, waitMs);
        }
    }
    // Quitting stops the monitors, then ends the service; the daemon, which drops its engine when
    // Vireot's connection ends, is left with the one in use before.
    monitors.clear();
    keySource.reset();
    service.reset();
    QCOMPARE(client.globalEngine(), after);
}

// Vireot ending while its engine serves the focused field: the daemon drops the engine and goes
// on serving the field's client (keys pass, a new engine can be asked for).
void TestIBusEngine::endingLeavesTheDaemonServing()
{
    const QByteArray field = focusedField();
    m_client->type(field, QStringLiteral("hi"));
    QTRY_COMPARE_WITH_TIMEOUT(describe(m_keys), QStringLiteral("hi"), waitMs);
    m_service.reset();
    QVERIFY(m_client->processKey(field, 'k'));
    m_client->focusOut(field);
    const QByteArray other = m_client->createField();
    m_client->focusIn(other, "vireot-us", false);
    QVERIFY(m_client->processKey(other, 'k'));
    QVERIFY2(m_ibus->running(), qPrintable(m_ibus->log()));
}

// The keys of a quick typist can reach the engine ahead of the application: a field that has
// not reported its text by the trigger is given time to, rather than sent Backspaces that would
// arrive among the keys still on their way. Its report, when it comes, decides.
void TestIBusEngine::aLateFirstReportIsWaitedFor()
{
    const QByteArray field = focusedField();
    m_client->type(field, QStringLiteral("hi vireot"));
    QTRY_COMPARE_WITH_TIMEOUT(describe(m_keys), QStringLiteral("hi vireot"), waitMs);
    QVERIFY(!m_service->state().reportsText);
    QTimer::singleShot(100, [&] { m_client->startReportingText(field, "hi vireot"); });
    IBusTextCommitter committer(m_service);
    const CommitResult result = QCoro::waitFor(
        committer.replaceFieldText(QStringLiteral("Hello!"), QStringLiteral("vireot"), QStringLiteral("hi vireot"), 9));
    // Deleted around the cursor as reported (the stand-in field does not report the reply
    // back), not erased key by key.
    QCOMPARE(int(result.outcome), int(CommitResult::Unconfirmed));
    QCOMPARE(result.deleted, 9);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->committed(field), QStringLiteral("Hello!"), waitMs);
    m_client->focusOut(field);
}

void TestIBusEngine::noDaemonNamesTheDesktopsStep_data()
{
    using platform::desktop::DesktopKind;
    QTest::addColumn<DesktopKind>("desktop");
    QTest::addColumn<QString>("step");
    QTest::newRow("GNOME") << DesktopKind::Gnome << QStringLiteral("Input Sources");
    QTest::newRow("KDE") << DesktopKind::Kde << QStringLiteral("System Settings › Virtual Keyboard");
    QTest::newRow("sway") << DesktopKind::Sway << QStringLiteral("GTK_IM_MODULE=ibus");
}

// A Wayland session with no IBus daemon gives Vireot no keys at all: the log says so plainly and
// names what the user does on this desktop; the main window shows that step.
void TestIBusEngine::noDaemonNamesTheDesktopsStep()
{
    QFETCH(platform::desktop::DesktopKind, desktop);
    QFETCH(QString, step);
    QTemporaryDir nowhere;
    const QByteArray address = qgetenv("IBUS_ADDRESS");
    qputenv("IBUS_ADDRESS", "unix:path=" + nowhere.filePath(QStringLiteral("no-daemon")).toUtf8());
    auto alone = std::make_shared<IBusEngineService>(
        QList<EngineLayout>{{QStringLiteral("vireot-us"), QStringLiteral("us"), {}, QStringLiteral("English (US)")}},
        QStringLiteral("/nonexistent/vireot"));
    QVERIFY(!alone->waitUntilConnected(waitMs));
    qputenv("IBUS_ADDRESS", address);

    const platform::InputAccess access = IBusAccessChecks(alone, desktop).inputAccessNow();
    QVERIFY(!access.granted);
    QVERIFY2(access.problem.contains(QStringLiteral("no input method reaches Vireot in this Wayland session: ")),
             qPrintable(access.problem));
    QVERIFY2(access.problem.contains(step), qPrintable(access.problem));
    QCOMPARE(access.steps, platform::desktop::inputMethodSetup(desktop));
}

QTEST_GUILESS_MAIN(TestIBusEngine)
#include "tst_ibusengine.moc"
