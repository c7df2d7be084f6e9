// The reply replaces the request, and only it, in real GTK 3 and Qt fields on the real X server
// with their accessibility on a private bus: the user's text around the request survives; a
// request the field no longer holds as typed gets nothing pasted; a field that is not on the
// bus is selected whole, as before.
#include "ChatStandIn.h"
#include "SessionBus.h"
#include "LineProgram.h"
#include "X11TestSupport.h"
#include "ai/ChatClient.h"
#include "engine/KeyboardMonitor.h"
#include "platform/x11/X11FocusTracker.h"
#include "platform/x11/X11FocusedText.h"
#include "platform/x11/X11Services.h"
#include "support/LogMessages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QtTest>

namespace {

const QString reply = QStringLiteral("Sounds good, see you at 5! 👍");
const QString replaced = QStringLiteral("✅ Response generated and replaced (");

// gtk_text.py or qt_text with one field holding `text`, the caret at `caret`; its
// accessibility goes to the private bus, or nowhere when `accessible` is false.
class TextProgram : public LineProgram
{
public:
    TextProgram(const QString &field, const QString &text, int caret, bool accessible, const QByteArray &busAddress,
                const QByteArray &sessionBus)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"GDK_BACKEND"_qs, u"x11"_qs);
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
        environment.remove(u"AT_SPI_BUS_ADDRESS"_qs);
        if (accessible) {
            if (field.startsWith(u"gtk"))
                environment.insert(u"AT_SPI_BUS_ADDRESS"_qs, QString::fromUtf8(busAddress));
            environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, QString::fromUtf8(sessionBus));
            environment.remove(u"NO_AT_BRIDGE"_qs);
            environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
            environment.insert(u"QT_ACCESSIBILITY"_qs, u"1"_qs);
        } else {
            environment.insert(u"NO_AT_BRIDGE"_qs, u"1"_qs);
            environment.insert(u"QT_ACCESSIBILITY"_qs, u"0"_qs);
            environment.remove(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs);
            environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, u"unix:path=/nonexistent"_qs);
        }
        const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        const QStringList arguments{field.section(u' ', 1), QString::fromUtf8(json.mid(1, json.size() - 2)),
                                    QString::number(caret)};
        if (field.startsWith(u"gtk"))
            start(environment, QStringLiteral(SYSTEM_PYTHON), QStringList{QStringLiteral(VIREOT_GTK_TEXT)} + arguments);
        else
            start(environment, QStringLiteral(VIREOT_QT_TEXT), arguments);
    }
    // The field's text as it last reported it; `initial` before any change.
    QString text(const QString &initial) const
    {
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->startsWith(u"text "))
                return QJsonDocument::fromJson("[" + line->mid(5).toUtf8() + "]").array().at(0).toString();
        }
        return initial;
    }
};

} // namespace

class TestX11Request : public QObject
{
    Q_OBJECT

    std::unique_ptr<AtspiBus> m_bus;
    std::unique_ptr<SessionBus> m_session;
    ChatStandIn m_chat;

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<AtspiBus>();
        QVERIFY(m_bus->isReady());
        m_session = std::make_unique<SessionBus>(m_bus->address());
        QVERIFY(m_session->isReady());
        QVERIFY2(m_chat.start(), qPrintable(m_chat.output()));
    }
    void cleanupTestCase()
    {
        m_session.reset();
        m_bus.reset();
    }

    void replyReplacesTheRequest_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("accessible");
        QTest::addColumn<QString>("text");   // the field's text before the user types
        QTest::addColumn<int>("caret");      // where the caret is then, in code points (negative: put
                                             // there after a click)
        QTest::addColumn<QStringList>("steps"); // what the user types
        QTest::addColumn<QString>("expected");  // the field's text at the end
        QTest::addColumn<QString>("logged");    // a line the run logs
        QTest::addColumn<bool>("startedLate");  // monitoring starts once the field has the focus

        const QStringList typed{u"type:hello there vireot"_qs};
        const QString selected = u"📋 Selected the request (18 chars)"_qs;
        // Arrow keys within what was typed: the buffer no longer knows what stands before the caret.
        const QStringList edited{u"type:hello ther"_qs, u"key:Left"_qs, u"type:X"_qs, u"key:Right"_qs, u"type: vireot"_qs};
        const QString notTheRequest = u"⚠️ The text before the caret is not what was typed - the reply is on the clipboard"_qs;
        // A pictograph before the request: GTK counts it as one character, Qt as two.
        const QString above = u"Dear Anna \U0001F44B,\n\n"_qs;
        const QString below = u"\n\nBest, Ben"_qs;
        const QString paragraph = u"The numbers are in. See the sheet."_qs;
        const int middle = int(QStringLiteral("The numbers are in. ").size());

        for (const QString &field : {u"gtk view"_qs, u"qt plain"_qs, u"gtk entry"_qs, u"qt line"_qs}) {
            const bool multiLine = field == u"gtk view" || field == u"qt plain";
            const QString before = multiLine ? above : u"Dear Anna \U0001F44B, "_qs;
            const QString after = multiLine ? below : u" Best, Ben"_qs;
            QTest::addRow("%s, empty field", qPrintable(field))
                << field << true << QString() << 0 << typed << reply << selected << false;
            QTest::addRow("%s, text before and after the request", qPrintable(field))
                << field << true << before + after << int(before.toUcs4().size()) << typed << before + reply + after
                << selected << false;
            QTest::addRow("%s, caret clicked into a paragraph", qPrintable(field))
                << field << true << paragraph << -middle << typed
                << paragraph.left(middle) + reply + paragraph.mid(middle) << selected << false;
            QTest::addRow("%s, request edited with arrow keys", qPrintable(field))
                << field << true << before + after << int(before.toUcs4().size()) << edited
                << before + u"hello theXr vireot"_qs + after << notTheRequest << false;
        }
        for (const QString &field : {u"gtk entry"_qs, u"qt line"_qs}) {
            QTest::addRow("%s, accessibility off", qPrintable(field))
                << field << false << u"Dear Anna, "_qs << 11 << typed << reply << u"📋 Selected all text with Ctrl+A"_qs << false;
        }
        // The field took the focus before Vireot heard the bus: the bus is asked what has it.
        for (const QString &field : {u"gtk view"_qs, u"qt line"_qs}) {
            QTest::addRow("%s, monitoring started in the field", qPrintable(field))
                << field << true << u"Dear Anna, "_qs << 11 << typed << u"Dear Anna, "_qs + reply << selected << true;
        }
    }
    void replyReplacesTheRequest()
    {
        QFETCH(QString, field);
        QFETCH(bool, accessible);
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        QFETCH(QString, logged);
        QFETCH(bool, startedLate);

        auto keys = std::make_shared<MarkedKeySource>();
        std::shared_ptr<platform::x11::X11FocusTracker> focus;
        platform::Services services;
        EventLogger logger;
        std::unique_ptr<KeyboardMonitor> monitor;
        const auto startMonitoring = [&] {
            focus = std::make_shared<platform::x11::X11FocusTracker>();
            services = platform::x11::createServices();
            services.keySource = keys;
            services.focus = focus;
            services.focusedText = std::make_shared<platform::x11::X11FocusedText>(focus);
            monitor = std::make_unique<KeyboardMonitor>(services, u"test-key"_qs);
            monitor->setLogger(&logger);
            monitor->setChatClient(
                std::make_shared<ai::ChatClient>(m_chat.endpoint(u"reply"_qs), u"test-key"_qs, u"gpt-oss-120b"_qs));
            monitor->startMonitoring();
            QTRY_VERIFY_WITH_TIMEOUT(monitor->isMonitoring(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(focus->hearsAccessibleFocus(), 10000);
        };
        if (!startedLate)
            startMonitoring();
        QGuiApplication::clipboard()->setText(u"what the user had copied"_qs);

        TextProgram program(field, text, std::max(caret, 0), accessible, m_bus->address(), m_session->address());
        const std::optional<QString> window = program.window();
        QVERIFY(window);
        QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, *window}));
        QVERIFY(program.waitForLine(u"focus field"_qs));
        if (startedLate)
            startMonitoring();
        QVERIFY(monitor);
        QTRY_COMPARE_WITH_TIMEOUT(focus->current().window, window->toULongLong(), 10000);
        if (accessible) // the field's own focus event names the object whose text is read
            QTRY_VERIFY_WITH_TIMEOUT(
                services.focusedText && focus->focusedObject(focus->current().field).isValid(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(focus->current().roleKnown, 10000);
        if (caret < 0) {
            // A click puts the caret somewhere in the text; the program then puts it where the row says.
            QVERIFY(xdotool({u"mousemove"_qs, u"--window"_qs, *window, u"60"_qs, u"10"_qs, u"click"_qs, u"1"_qs}));
            program.send("caret " + QByteArray::number(-caret));
            QVERIFY(program.waitForLine(u"caret "_qs + QString::number(-caret)));
        }
        QVERIFY(keys->sync());

        QVERIFY(play(steps));
        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages(logger).contains(logged), 15000);
        if (logged.endsWith(u"the reply is on the clipboard")) {
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), reply);
            QTest::qWait(200); // a paste, had one been posted, would have arrived by now
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!loggedMessages(logger).filter(replaced).isEmpty(), 15000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(program.text(text), expected, 5000);
    }
};

QTEST_MAIN(TestX11Request)
#include "tst_x11request.moc"
