// What a keyboard monitor may see, on the real X server with real clients on a private
// accessibility bus: typed text never reaches past its field, password fields (GTK 3 entry with
// its text hidden, Qt line edit in password mode) and Vireot's own windows are never read.
#include "AtspiFixture.h"
#include "SessionBus.h"
#include "ChatStandIn.h"
#include "LineProgram.h"
#include "X11TestSupport.h"
#include "ai/ChatClient.h"
#include "engine/KeyboardMonitor.h"
#include "platform/wayland/AtspiFocusTracker.h"
#include "platform/x11/X11FocusTracker.h"
#include "platform/x11/X11Services.h"
#include "support/LogMessages.h"
#include "support/NoChatService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

namespace {

// gtk_fields.py or qt_fields, read line by line; its accessibility goes to the private bus.
// "gtk in a PID namespace" runs the GTK program in a PID namespace of its own, as Flatpak and
// Firejail do: the process id its window names is not the one the rest of the desktop sees.
class FieldsProgram : public LineProgram
{
public:
    FieldsProgram(const QString &toolkit, const QByteArray &busAddress, const QByteArray &sessionBus)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (toolkit.startsWith(u"gtk"))
            environment.insert(u"AT_SPI_BUS_ADDRESS"_qs, QString::fromUtf8(busAddress));
        else
            environment.remove(u"AT_SPI_BUS_ADDRESS"_qs);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, QString::fromUtf8(sessionBus));
        environment.remove(u"NO_AT_BRIDGE"_qs);
        environment.insert(u"GDK_BACKEND"_qs, u"x11"_qs);
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
        environment.insert(u"QT_ACCESSIBILITY"_qs, u"1"_qs);
        if (toolkit == u"gtk")
            start(environment, QStringLiteral(SYSTEM_PYTHON), {QStringLiteral(VIREOT_GTK_FIELDS)});
        else if (toolkit == u"slow role")
            start(environment, QStringLiteral(SYSTEM_PYTHON),
                  {QStringLiteral(VIREOT_SLOW_ROLE_APP), QString::fromUtf8(busAddress)});
        else if (toolkit == u"gtk in a PID namespace")
            start(environment, u"unshare"_qs,
                  (::getuid() == 0 ? QStringList{} : QStringList{u"--user"_qs, u"--map-root-user"_qs})
                      + QStringList{u"--pid"_qs, u"--fork"_qs, u"--kill-child"_qs, QStringLiteral(SYSTEM_PYTHON),
                                    QStringLiteral(VIREOT_GTK_FIELDS)});
        else
            start(environment, QStringLiteral(VIREOT_QT_FIELDS), QStringList{});
    }
};

} // namespace

class TestX11Privacy : public QObject
{
    Q_OBJECT

    std::unique_ptr<AtspiBus> bus;
    std::unique_ptr<SessionBus> session;
    std::shared_ptr<MarkedKeySource> keys;
    std::shared_ptr<platform::x11::X11FocusTracker> focus;
    std::unique_ptr<EventLogger> logger;
    std::unique_ptr<KeyboardMonitor> monitor;
    std::unique_ptr<platform::FocusSubscription> counting;
    int focusMoves = 0;

    // Starts a program, brings its window to the front with its first field focused, and waits
    // until the tracker knows both.
    std::unique_ptr<FieldsProgram> startProgram(const QString &toolkit)
    {

        auto program = std::make_unique<FieldsProgram>(toolkit, bus->address(), session->address());
        const auto window = program->window();
        if (!window)
            return nullptr;
        if (!xdotool({u"windowactivate"_qs, u"--sync"_qs, *window}) || !program->waitForLine(u"focus field"_qs))
            return nullptr;
        if (!QTest::qWaitFor([&] { return focus->current().window == window->toULongLong(); }, 10000))
            return nullptr;
        // The field's own focus event from the accessibility bus comes after the window's; a
        // toolkit that sends none is still tested, with the window's move alone.
        const int moves = focusMoves;
        (void)QTest::qWaitFor([&] { return focusMoves > moves; }, 3000);
        if (!settled())
            return nullptr;
        return program;
    }

    // Waits until the focused field's role is known: keys typed before are held aside, and
    // handled (or dropped) only then.
    bool settled() { return QTest::qWaitFor([&] { return focus->current().roleKnown; }, 10000); }

    QStringList detectedInputs(const QSignalSpy &detected)
    {
        QStringList inputs;
        for (const QList<QVariant> &arguments : detected)
            inputs << arguments[1].toString();
        return inputs;
    }

private slots:
    void initTestCase()
    {
        bus = std::make_unique<AtspiBus>();
        QVERIFY(bus->isReady());
        session = std::make_unique<SessionBus>(bus->address());
        QVERIFY(session->isReady());
        // Where the Wayland tracker asks the session for its accessibility bus; nothing in this
        // process has joined the session bus before.
        qputenv("DBUS_SESSION_BUS_ADDRESS", session->address());
    }

    void init()
    {
        keys = std::make_shared<MarkedKeySource>();
        focus = std::make_shared<platform::x11::X11FocusTracker>();
        counting = focus->subscribe([this](const platform::FocusState &) { ++focusMoves; });
        platform::Services services = platform::x11::createServices();
        services.keySource = keys;
        services.focus = focus;
        logger = std::make_unique<EventLogger>();
        monitor = std::make_unique<KeyboardMonitor>(services, u"test-key"_qs);
        monitor->setLogger(logger.get());
        monitor->setChatClient(unreachableChatService());
        monitor->startMonitoring();
        // The first access check answers off the UI thread, a moment after the switch-on.
        QTRY_VERIFY_WITH_TIMEOUT(monitor->isMonitoring(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(focus->hearsAccessibleFocus(), 10000);
    }

    void cleanup()
    {
        monitor.reset();
        counting.reset();
        focus.reset();
        logger.reset();
    }

    void cleanupTestCase()
    {
        session.reset();
        bus.reset();
    }

    // Typed text, then something that ends the field's text, then a trigger: the request holds
    // only what was typed after it.
    void textStaysInItsField_data()
    {
        QTest::addColumn<QString>("toolkit");
        QTest::addColumn<QString>("separator");
        for (const QString &toolkit : {u"gtk"_qs, u"qt"_qs}) {
            for (const QString &separator : {u"click"_qs, u"another window"_qs, u"keypad Enter"_qs, u"second field"_qs})
                QTest::addRow("%s, %s", qPrintable(toolkit), qPrintable(separator)) << toolkit << separator;
        }
    }
    void textStaysInItsField()
    {
        QFETCH(QString, toolkit);
        QFETCH(QString, separator);
        const auto program = startProgram(toolkit);
        QVERIFY(program);
        const QString window = *program->window();

        QVERIFY(play({u"type:secret"_qs}));
        QVERIFY(keys->sync());
        QCOMPARE(monitor->typedBuffer().text(), u"secret"_qs);

        const int moves = focusMoves;
        if (separator == u"click") {
            QVERIFY(xdotool({u"mousemove"_qs, u"--window"_qs, window, u"40"_qs, u"12"_qs, u"click"_qs, u"1"_qs}));
        } else if (separator == u"another window") {
            GtkEntry elsewhere{QString()};
            const auto other = elsewhere.waitForLine(u"window "_qs);
            QVERIFY(other);
            QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, *other}));
            QTRY_COMPARE_WITH_TIMEOUT(focus->current().window, other->toULongLong(), 10000);
            QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, window}));
            QTRY_COMPARE_WITH_TIMEOUT(focus->current().window, window.toULongLong(), 10000);
            QVERIFY(settled());
        } else if (separator == u"keypad Enter") {
            QVERIFY(play({u"key:KP_Enter"_qs}));
        } else {
            program->send("focus other");
            QVERIFY(program->waitForLine(u"focus other"_qs));
            QTRY_VERIFY_WITH_TIMEOUT(focusMoves > moves, 10000);
            QVERIFY(settled());
        }
        QVERIFY(keys->sync());
        if (separator != u"keypad Enter")
            QVERIFY(monitor->typedBuffer().isEmpty());

        QSignalSpy detected(monitor.get(), &KeyboardMonitor::commandDetected);
        QVERIFY(play({u"type:hello vireot"_qs}));
        QVERIFY(keys->sync());
        QCOMPARE(detectedInputs(detected), QStringList{u"hello"_qs});
        const QStringList messages = loggedMessages(*logger);
        for (const QString &message : messages)
            QVERIFY2(!message.contains(u"secret"), qPrintable(message));
        // Only keypad Enter says it cleared: clicks and focus moves are not logged.
        QCOMPARE(keyMessages(messages).contains(u"ℹ️ Enter detected - clearing buffer"_qs), separator == u"keypad Enter");
    }

    // The password's characters reach no request, no log line and no buffer; a trigger typed
    // in the next field works.
    // The password's characters reach no request, no log line and no buffer; a trigger typed
    // in the next field works. Also where the program lives in a PID namespace of its own.
    void passwordFieldsAreNeverRead_data()
    {
        QTest::addColumn<QString>("toolkit");
        QTest::newRow("GTK 3 entry with its text hidden") << u"gtk"_qs;
        QTest::newRow("Qt line edit in password mode") << u"qt"_qs;
        QTest::newRow("GTK 3 entry in its own PID namespace") << u"gtk in a PID namespace"_qs;
    }
    void passwordFieldsAreNeverRead()
    {
        QFETCH(QString, toolkit);
        const auto program = startProgram(toolkit);
        QVERIFY(program);
        QVERIFY(play({u"type:user"_qs}));
        QVERIFY(keys->sync());

        QSignalSpy detected(monitor.get(), &KeyboardMonitor::commandDetected);
        program->send("focus password");
        QVERIFY(program->waitForLine(u"focus password"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(focus->current().passwordField, 10000);
        QVERIFY(monitor->typedBuffer().isEmpty());
        QVERIFY(play({u"type:hunter2 vireot"_qs}));
        QVERIFY(keys->sync());
        QVERIFY(program->waitForLine(u"text password \"hunter2 vireot\""_qs)); // it went into the field
        QVERIFY(monitor->typedBuffer().isEmpty());
        QVERIFY(play({u"key:Return"_qs}));
        QVERIFY(keys->sync());

        program->send("focus field");
        QVERIFY(program->waitForLine(u"focus field"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!focus->current().passwordField, 10000);
        QVERIFY(settled());
        QVERIFY(play({u"type:hello vireot"_qs}));
        QVERIFY(keys->sync());

        QCOMPARE(detectedInputs(detected), QStringList{u"hello"_qs});
        const QStringList messages = loggedMessages(*logger);
        for (const QString &message : messages)
            QVERIFY2(!message.contains(u"hunter2"), qPrintable(message));
        QVERIFY(!messages.contains(u"ℹ️ Enter detected - clearing buffer"_qs));
    }

    // An application that says what its newly focused field is only after the user has typed
    // into it (a busy one): the keys wait until it has, and a password's go nowhere.
    void passwordRoleAnsweredLate()
    {
        FieldsProgram program(u"slow role"_qs, bus->address(), session->address());
        const auto window = program.window();
        QVERIFY(window);
        QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, *window}));
        QTRY_COMPARE_WITH_TIMEOUT(focus->current().window, window->toULongLong(), 10000);
        QVERIFY(settled());

        QSignalSpy detected(monitor.get(), &KeyboardMonitor::commandDetected);
        program.send("focus");
        QVERIFY(program.waitForLine(u"focused"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!focus->current().roleKnown, 10000);
        QVERIFY(play({u"type:hunter2 vireot"_qs}));
        QVERIFY(keys->sync());
        QVERIFY(monitor->typedBuffer().isEmpty());
        QVERIFY(program.waitForLine(u"text \"hunter2 vireot\""_qs)); // it went into the field
        QTRY_VERIFY_WITH_TIMEOUT(focus->current().roleKnown, 10000); // 1.5 s after the focus
        QVERIFY(focus->current().passwordField);
        QCOMPARE(detected.size(), 0);
        QVERIFY(monitor->typedBuffer().isEmpty());
        for (const QString &message : loggedMessages(*logger))
            QVERIFY2(!message.contains(u"hunter2"), qPrintable(message));
    }

    // After the trigger the user leaves the field, or the caret: the reply goes to the clipboard
    // and no field is touched.
    void replyOnlyIntoTheTriggersField_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("outcome");
        const auto after = [](const QString &what) {
            return u"⚠️ "_qs + what + u" after the trigger - the reply is on the clipboard"_qs;
        };
        QTest::newRow("click") << u"click"_qs << after(u"Clicked"_qs);
        QTest::newRow("Enter") << u"key:Return"_qs << after(u"Enter pressed"_qs);
        QTest::newRow("Escape") << u"key:Escape"_qs << after(u"Escape pressed"_qs);
        QTest::newRow("Tab") << u"key:Tab"_qs << after(u"Tab pressed"_qs);
        QTest::newRow("focus to another field") << u"focus other"_qs << after(u"Focus moved to another field"_qs);
        QTest::newRow("focus to a password field")
            << u"focus password"_qs << u"⚠️ A password field may have the focus - the reply is on the clipboard"_qs;
    }
    void replyOnlyIntoTheTriggersField()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, outcome);
        ChatStandIn chat;
        QVERIFY2(chat.start(), qPrintable(chat.output()));
        monitor->setChatClient(std::make_shared<ai::ChatClient>(chat.endpoint(u"held"_qs), u"test-key"_qs, u"gpt-oss-120b"_qs));
        QGuiApplication::clipboard()->setText(u"what the user had copied"_qs);
        const auto program = startProgram(u"gtk"_qs);
        QVERIFY(program);
        const QString window = *program->window();
        QVERIFY(play({u"type:keep this vireot"_qs}));
        QTRY_COMPARE_WITH_TIMEOUT(chat.requests(u"held"_qs).size(), 1, 10000);

        if (meanwhile == u"click") {
            QVERIFY(xdotool({u"mousemove"_qs, u"--window"_qs, window, u"40"_qs, u"12"_qs, u"click"_qs, u"1"_qs}));
        } else if (meanwhile.startsWith(u"key:")) {
            QVERIFY(play({meanwhile}));
        } else {
            program->send(meanwhile.toUtf8());
            QVERIFY(program->waitForLine(meanwhile));
            QTRY_VERIFY_WITH_TIMEOUT(focus->current().passwordField == meanwhile.endsWith(u"password"), 10000);
        }
        QVERIFY(keys->sync());
        chat.release();

        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages(*logger).contains(outcome), 15000);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"Sounds good, see you at 5! 👍"_qs);
        QTest::qWait(200); // a paste, had one been posted, would have arrived by now
        const QStringList changes = program->lines.filter(u"text "_qs);
        QCOMPARE(changes.last(), u"text field \"keep this vireot\""_qs);
        QVERIFY(changes.filter(u"text other"_qs).isEmpty());
        QVERIFY(changes.filter(u"text password"_qs).isEmpty());
        QVERIFY(loggedMessages(*logger).filter(u"✅ Response generated and replaced"_qs).isEmpty());
    }

    // A field of this process stands for Vireot's sign-in panel: a trigger typed there, with a
    // monitor on, is not detected, and nothing typed there is logged or kept.
    void ownWindowsAreNeverRead()
    {
        QLineEdit signIn;
        signIn.setWindowTitle(u"Sign in"_qs);
        signIn.show();
        QVERIFY(QTest::qWaitForWindowExposed(&signIn));
        QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, QString::number(signIn.winId())}));
        QTRY_VERIFY_WITH_TIMEOUT(focus->current().ownWindow, 10000);

        QSignalSpy detected(monitor.get(), &KeyboardMonitor::commandDetected);
        QVERIFY(play({u"type:me@example.com hunter2 vireot"_qs, u"key:Tab Return"_qs}));
        QVERIFY(keys->sync());
        QTRY_COMPARE(signIn.text(), u"me@example.com hunter2 vireot"_qs);
        QCOMPARE(detected.size(), 0);
        QVERIFY(monitor->typedBuffer().isEmpty());
        QCOMPARE(keyMessages(loggedMessages(*logger)), QStringList{});
    }

    // Monitoring switched on where no accessibility bus can be reached starts all the same, and
    // says at its start that password fields cannot be recognised.
    void switchedOnWithoutABus()
    {
        monitor.reset(); // a monitor of its own, whose tracker never saw a bus
        focus.reset();
        bus.reset();
        const auto busBack = qScopeGuard([this] {
            bus = std::make_unique<AtspiBus>();
            session->nameAccessibilityBus(bus->address());
        });
        QVERIFY(session->nameAccessibilityBus("unix:path=/nonexistent/bus"));
        EventLogger log;
        KeyboardMonitor later(platform::x11::createServices(), u"test-key"_qs);
        later.setLogger(&log);
        later.startMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(later.isMonitoring(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!later.passwordFieldsUnrecognised().isEmpty(), 10000);
        const QStringList messages = loggedMessages(log);
        QVERIFY(messages.contains(u"✅ Keyboard monitoring started with built-in API key"_qs));
        QCOMPARE(messages.filter(u"⚠️ Password fields cannot be recognised ("_qs).size(), 1);
        later.stopMonitoring();
    }

    // The Wayland sessions' tracker (fed by the input method) joins a restarted accessibility bus
    // too, and knows password fields again.
    void waylandTrackerRejoinsARestartedBus()
    {
        platform::wayland::AtspiFocusTracker tracker;
        QTRY_VERIFY_WITH_TIMEOUT(tracker.isListening(), 10000);
        bus.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!tracker.isListening(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!tracker.current().rolesUnavailable.isEmpty(), 10000);
        bus = std::make_unique<AtspiBus>();
        QVERIFY(bus->isReady());
        QVERIFY(session->nameAccessibilityBus(bus->address()));
        QTRY_VERIFY_WITH_TIMEOUT(tracker.isListening(), 10000);
        QCOMPARE(tracker.current().rolesUnavailable, QString());

        FieldsProgram program(u"gtk"_qs, bus->address(), session->address());
        const auto window = program.window();
        QVERIFY(window);
        QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, *window}));
        QVERIFY(program.waitForLine(u"focus field"_qs));
        program.send("focus password");
        QVERIFY(program.waitForLine(u"focus password"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(tracker.current().passwordField && tracker.current().roleKnown, 10000);
    }

    // An accessibility bus that goes away (its daemon ended, a session restarted) is noticed
    // when it closes, and the next one is joined: password fields are known again.
    void accessibilityBusRestarted()
    {
        QVERIFY(focus->hearsAccessibleFocus());
        QCOMPARE(monitor->passwordFieldsUnrecognised(), QString());
        bus.reset(); // its daemon and registry end; the root window no longer names it
        QTRY_VERIFY_WITH_TIMEOUT(!focus->hearsAccessibleFocus(), 10000);
        // Monitoring goes on, and says that password fields are not known meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!monitor->passwordFieldsUnrecognised().isEmpty(), 10000);
        QVERIFY(monitor->isMonitoring());
        const QString warning = u"⚠️ Password fields cannot be recognised ("_qs + monitor->passwordFieldsUnrecognised()
            + u"): what you type in them is not kept out"_qs;
        QVERIFY2(loggedMessages(*logger).contains(warning), qPrintable(loggedMessages(*logger).join(u'\n')));
        // Once the bus is back, the log says so and the notice goes.
        bus = std::make_unique<AtspiBus>();
        QVERIFY(bus->isReady());
        QVERIFY(session->nameAccessibilityBus(bus->address()));
        QTRY_VERIFY_WITH_TIMEOUT(focus->hearsAccessibleFocus(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(monitor->passwordFieldsUnrecognised(), QString(), 10000);
        QVERIFY(loggedMessages(*logger).contains(u"✅ Password fields are recognised again"_qs));

        const auto program = startProgram(u"gtk"_qs);
        QVERIFY(program);
        program->send("focus password");
        QVERIFY(program->waitForLine(u"focus password"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(focus->current().passwordField, 10000);
    }
};

QTEST_MAIN(TestX11Privacy)
#include "tst_x11privacy.moc"
