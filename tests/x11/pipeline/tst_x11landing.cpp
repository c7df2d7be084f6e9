// Where a reply lands, on the real X server with real clients: each kind of client gets the
// reply the way its replacement method promises, and a reply whose target is no longer where
// the user is waits on the clipboard instead.
#include "ChatStandIn.h"
#include "BashTerminal.h"
#include "X11TestSupport.h"
#include "ai/ChatClient.h"
#include "engine/KeyboardMonitor.h"
#include "platform/x11/X11Services.h"
#include "support/LogMessages.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString replaced = QStringLiteral("✅ Response generated and replaced (");
const QString focusWarning = QStringLiteral("⚠️ Focus moved to another window - the reply is on the clipboard");
const QString typedAfterWarning = QStringLiteral("⚠️ Text was typed after the trigger - the reply is on the clipboard");
const QString notTakenWarning = QStringLiteral("⚠️ The application has not taken the reply yet - it stays on the clipboard");
const QString cancelledMessage = QStringLiteral("ℹ️ Monitoring stopped - the reply was not pasted");
const QString standInReply = QStringLiteral("Sounds good, see you at 5! 👍");

// Wraps the real key injector: calls back when a key comes up, so a test can act between keys.
class ObservedInjector : public platform::KeyInjector
{
public:
    explicit ObservedInjector(std::shared_ptr<platform::KeyInjector> real) : m_real(std::move(real)) {}
    std::unique_ptr<platform::KeyStroke> createKeyStroke(quint16 virtualKey, quint64 modifiers) override
    {
        auto stroke = m_real->createKeyStroke(virtualKey, modifiers);
        if (!stroke)
            return nullptr;
        return std::make_unique<Stroke>(std::move(stroke), [this, virtualKey] {
            if (onKeyUp)
                onKeyUp(virtualKey);
        });
    }
    std::function<void(quint16)> onKeyUp;

private:
    struct Stroke : platform::KeyStroke
    {
        Stroke(std::unique_ptr<platform::KeyStroke> inner, std::function<void()> up)
            : inner(std::move(inner)), up(std::move(up))
        {
        }
        void postDown() override { inner->postDown(); }
        void postUp() override
        {
            inner->postUp();
            up();
        }
        std::unique_ptr<platform::KeyStroke> inner;
        std::function<void()> up;
    };
    std::shared_ptr<platform::KeyInjector> m_real;
};

} // namespace

class TestX11Landing : public QObject
{
    Q_OBJECT

    ChatStandIn m_chat;
    EventLogger m_logger;
    std::shared_ptr<MarkedKeySource> m_keys;
    std::shared_ptr<platform::FocusTracker> m_focus;
    std::shared_ptr<ObservedInjector> m_injector;
    std::unique_ptr<KeyboardMonitor> m_monitor;
    qsizetype m_released = 0; // held requests let go

    void release()
    {
        m_chat.release();
        ++m_released;
    }

    void startMonitor(const QString &chatMode)
    {
        platform::Services services = platform::x11::createServices();
        m_keys = std::make_shared<MarkedKeySource>();
        QVERIFY(services.focus);
        services.focus = std::make_shared<ForeignFocusTracker>(services.focus);
        m_focus = services.focus;
        m_injector = std::make_shared<ObservedInjector>(services.keyInjector);
        services.keySource = m_keys;
        services.keyInjector = m_injector;
        m_monitor = std::make_unique<KeyboardMonitor>(services, QStringLiteral("test-key"));
        m_monitor->setLogger(&m_logger);
        m_monitor->setChatClient(std::make_shared<ai::ChatClient>(m_chat.endpoint(chatMode), QStringLiteral("test-key"),
                                                                  QStringLiteral("gpt-oss-120b")));
        m_monitor->startMonitoring();
        // The first access check answers off the UI thread, a moment after the switch-on.
        QTRY_VERIFY_WITH_TIMEOUT(m_monitor->isMonitoring(), 30000);
    }

    // Gives the window the keyboard and waits until the tracked focus says so.
    void activate(const QString &window)
    {
        QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, window}));
        QTRY_COMPARE_WITH_TIMEOUT(m_focus->current().window, window.toULongLong(), 10000);
        // Our own windows hear of losing the keyboard a moment later, and that move empties the
        // buffer too: typing starts once it has been heard.
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::focusWindow(), 10000);
    }

    QStringList log() { return loggedMessages(m_logger); }
    bool loggedStarting(const QString &prefix)
    {
        const QStringList messages = log();
        return std::any_of(messages.cbegin(), messages.cend(), [&](const QString &m) { return m.startsWith(prefix); });
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
        QVERIFY2(m_chat.start(), qPrintable(m_chat.output()));
    }
    void cleanup()
    {
        // A failed row may have left its request held: let it go, so the next row's is the one
        // its release answers.
        while (m_chat.requests(u"held"_qs).size() > m_released)
            release();
        m_monitor.reset();
        m_logger.clearEvents();
        QCoreApplication::processEvents();
    }

    // Each kind of client, with text before what the user types: fields are replaced whole,
    // Tk keeps what was there before the typing, a shell line holds exactly the reply in one line.
    // A Tk program is known as one by its process whatever it names its window class.
    void realClients_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("chatMode");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("windowClass");

        const QString tkKept = u"Dear Anna, Thanks, see you at 5."_qs;
        QTest::newRow("GTK entry") << u"gtk"_qs << u"reply"_qs << standInReply << QString();
        QTest::newRow("Qt multi-line field") << u"qt"_qs << u"reply"_qs << standInReply << QString();
        QTest::newRow("Tk entry") << u"tk"_qs << u"ascii"_qs << tkKept << QString();
        QTest::newRow("Tk entry of a program with its own class (gitk)") << u"tk"_qs << u"ascii"_qs << tkKept
                                                                          << u"Gitk"_qs;
        QTest::newRow("xterm running bash") << u"xterm"_qs << u"two-lines"_qs << u"Sounds good. See you at 5!"_qs
                                            << QString();
        QTest::newRow("LXTerminal running bash") << u"lxterminal"_qs << u"two-lines"_qs << u"Sounds good. See you at 5!"_qs
                                                 << QString();
        // A reply carrying what a terminal acts on, pasted where bash takes a paste as typed keys:
        // nothing runs, the line holds the reply without them.
        QTest::newRow("xterm, hostile reply, bracketed paste off")
            << u"xterm-plain"_qs << u"hostile"_qs << u"touch vireot-pwned[201~2Jok! bye"_qs << QString();
        QTest::newRow("LXTerminal, hostile reply, bracketed paste off")
            << u"lxterminal-plain"_qs << u"hostile"_qs << u"touch vireot-pwned[201~2Jok! bye"_qs << QString();
    }
    void realClients()
    {
        QFETCH(QString, client);
        QFETCH(QString, chatMode);
        QFETCH(QString, expected);
        QFETCH(QString, windowClass);
        startMonitor(chatMode);
        const QString typed = u"hello there vireot"_qs;

        if (client == u"gtk" || client == u"tk") {
            GtkEntry entry(u"Dear Anna, "_qs, windowClass,
                           client == u"gtk" ? QStringLiteral(VIREOT_GTK_ENTRY) : QStringLiteral(VIREOT_TK_ENTRY));
            const std::optional<QString> window = entry.waitForLine(u"window "_qs);
            QVERIFY2(window, qPrintable(entry.lines.join(u'\n')));
            activate(*window);
            QVERIFY(entry.waitForLine(u"focus"_qs));
            QVERIFY(play({u"type:"_qs + typed}));
            QTRY_COMPARE_WITH_TIMEOUT(entry.lastText(), expected, 15000);
        } else if (client == u"qt") {
            QPlainTextEdit edit;
            edit.setPlainText(u"Dear team,\n\nthe numbers are in.\n\n"_qs);
            edit.resize(500, 300);
            edit.show();
            edit.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&edit));
            QTRY_COMPARE_WITH_TIMEOUT(m_focus->current().window, quint64(edit.winId()), 10000);
            edit.moveCursor(QTextCursor::End);
            QVERIFY(play({u"type:"_qs + typed}));
            QTRY_COMPARE_WITH_TIMEOUT(edit.toPlainText(), expected, 15000);
        } else {
            const bool xterm = client.startsWith(u"xterm");
            BashTerminal terminal(xterm ? u"xterm"_qs : u"lxterminal"_qs,
                                  xterm ? QStringList{u"-e"_qs, u"bash"_qs, u"--norc"_qs}
                                        : QStringList{u"--no-remote"_qs, u"--command=bash --norc"_qs},
                                  !client.endsWith(u"-plain"));
            const std::optional<QString> window = terminal.window();
            QVERIFY(window);
            activate(*window);
            QVERIFY(play({u"type:"_qs + typed}));
            QTRY_VERIFY_WITH_TIMEOUT(loggedStarting(replaced), 15000);
            QCOMPARE(terminal.lineOnceItReads(expected), expected);
            QVERIFY(log().contains(u"⌫ Erased 18 typed characters"_qs));
            QVERIFY(!QFile::exists(terminal.dir() + u"/vireot-pwned"_qs));
        }
        QTRY_VERIFY_WITH_TIMEOUT(loggedStarting(replaced), 15000);
        QVERIFY2(!log().contains(notTakenWarning), qPrintable(log().join(u'\n')));
    }

    // A shell's own line editing keys change what stands before the caret in ways the typed text
    // does not show: the typed text is not erased by count, the reply waits on the clipboard.
    void terminalLineEditingKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("line");
        QTest::newRow("Ctrl+W") << u"ctrl+w"_qs << u"keep this hi vireot"_qs;
        QTest::newRow("Ctrl+U") << u"ctrl+u"_qs << u"hi vireot"_qs;
        QTest::newRow("Ctrl+H") << u"ctrl+h"_qs << u"keep this oophi vireot"_qs;
    }
    void terminalLineEditingKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, line);
        startMonitor(u"reply"_qs);
        BashTerminal terminal(u"xterm"_qs, {u"-e"_qs, u"bash"_qs, u"--norc"_qs});
        const std::optional<QString> window = terminal.window();
        QVERIFY(window);
        activate(*window);
        QVERIFY(play({u"type:keep this oops"_qs, u"key:"_qs + key, u"type:hi vireot"_qs}));
        const QString warning = u"⚠️ Cannot tell exactly what was typed here - the reply is on the clipboard"_qs;
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(warning), 15000);
        QCOMPARE(terminal.lineOnceItReads(line), line);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), standInReply);
    }

    // The user acts while the service is still answering; each row is one thing they may do.
    void userActsMeanwhile_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("focus moved to a second field holding text") << u"other field"_qs << focusWarning;
        QTest::newRow("target window closed") << u"close"_qs << focusWarning;
        QTest::newRow("keys typed after the trigger") << u"type"_qs << typedAfterWarning;
        QTest::newRow("monitoring switched off") << u"switch off"_qs << cancelledMessage;
        QTest::newRow("target stopped") << u"stop"_qs << notTakenWarning;
    }
    void userActsMeanwhile()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, outcome);
        startMonitor(u"held"_qs);
        QGuiApplication::clipboard()->setText(u"what the user had copied"_qs);
        // Another window on the desktop, which the window manager activates when the target
        // closes (with none left, openbox keeps naming the closed window as the active one).
        QPlainTextEdit bystander;
        bystander.resize(300, 100);
        bystander.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bystander));

        auto target = std::make_unique<GtkEntry>(QString());
        const std::optional<QString> window = target->waitForLine(u"window "_qs);
        QVERIFY(window);
        activate(*window);
        QVERIFY(target->waitForLine(u"focus"_qs));
        const qsizetype asked = m_chat.requests(u"held"_qs).size();
        QVERIFY(play({u"type:keep this vireot"_qs}));
        QTRY_COMPARE_WITH_TIMEOUT(m_chat.requests(u"held"_qs).size(), asked + 1, 10000);

        std::unique_ptr<GtkEntry> other;
        QString expectedTarget = u"keep this vireot"_qs;
        if (meanwhile == u"other field") {
            other = std::make_unique<GtkEntry>(u"the other field's own text"_qs);
            const std::optional<QString> otherWindow = other->waitForLine(u"window "_qs);
            QVERIFY(otherWindow);
            activate(*otherWindow);
        } else if (meanwhile == u"close") {
            target.reset();
            QTRY_VERIFY_WITH_TIMEOUT(m_focus->current().window != window->toULongLong(), 10000);
        } else if (meanwhile == u"type") {
            QVERIFY(play({u"type: and"_qs}));
            QVERIFY(m_keys->sync());
            expectedTarget += u" and"_qs;
        } else if (meanwhile == u"switch off") {
            m_monitor->stopMonitoring();
        } else if (meanwhile == u"stop") {
            QVERIFY(::kill(pid_t(target->processId()), SIGSTOP) == 0);
        }
        release();

        QTRY_VERIFY_WITH_TIMEOUT(log().contains(outcome), 15000);
        QCOMPARE(log().count(outcome), 1);
        QVERIFY(!loggedStarting(replaced));
        if (meanwhile == u"stop") {
            // The keys were queued for it: once it runs again it takes the reply, still served.
            QVERIFY(::kill(pid_t(target->processId()), SIGCONT) == 0);
            QTRY_COMPARE_WITH_TIMEOUT(target->lastText(), standInReply, 15000);
            return;
        }
        // Qt learns that it lost the clipboard from an event of its own connection.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(),
                     outcome == cancelledMessage ? u"what the user had copied"_qs : standInReply);
        QTest::qWait(200); // a paste, had one been posted, would have arrived by now
        if (target)
            QCOMPARE(target->lastText(), expectedTarget);
        if (other)
            QCOMPARE(other->lastText(), QString()); // never changed: still its own text
    }

    // The view owning the monitor closes between select-all and paste: the paste still lands,
    // the field is not left selected with nothing pasted.
    void monitorDestroyedBetweenSelectAllAndPaste()
    {
        startMonitor(u"reply"_qs);
        GtkEntry gtk(u"the user's whole text"_qs);
        const std::optional<QString> window = gtk.waitForLine(u"window "_qs);
        QVERIFY(window);
        activate(*window);
        QVERIFY(gtk.waitForLine(u"focus"_qs));
        m_injector->onKeyUp = [this](quint16 key) {
            if (key == KeyCode::A)
                QTimer::singleShot(0, [this] { m_monitor.reset(); });
        };
        const QString reply = u"Thanks, see you there."_qs;
        QCoro::Task<> replacement = m_monitor->replaceTextWithResponse(reply);
        QTRY_VERIFY(!m_monitor);
        QCoro::waitFor(replacement);
        m_injector->onKeyUp = nullptr;
        QTRY_COMPARE_WITH_TIMEOUT(gtk.lastText(), reply, 10000);
        QVERIFY(log().contains(u"✅ FAST text replacement completed (22 chars)"_qs));
    }
};

QTEST_MAIN(TestX11Landing)
#include "tst_x11landing.moc"
