#include "ChatStandIn.h"
#include "TextWindow.h"
#include "X11TestSupport.h"
#include "ai/ChatClient.h"
#include "ai/PromptBuilder.h"
#include "engine/KeyboardMonitor.h"
#include "platform/x11/X11Services.h"
#include "support/LogMessages.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>


class TestX11Pipeline : public QObject
{
    Q_OBJECT

    ChatStandIn m_chat;
    EventLogger m_logger;
    std::unique_ptr<KeyboardMonitor> m_monitor;

    // Switches a monitor on with every real X11 service, asking the stand-in in the given mode.
    void startMonitor(const QString &chatMode)
    {
        m_monitor = std::make_unique<KeyboardMonitor>(platform::x11::createServices(), QStringLiteral("test-key"));
        m_monitor->setLogger(&m_logger);
        m_monitor->setChatClient(std::make_shared<ai::ChatClient>(m_chat.endpoint(chatMode), QStringLiteral("test-key"),
                                                                  QStringLiteral("gpt-oss-120b")));
        m_monitor->startMonitoring(); // starts once the access checks have answered
        QTRY_VERIFY_WITH_TIMEOUT(m_monitor->isMonitoring(), 30000);
    }

    // Opens a GTK entry of another process, gives it the keyboard and types into it.
    static void typeInto(GtkEntry &gtk, const QString &text)
    {
        const std::optional<QString> window = gtk.waitForLine(QStringLiteral("window "));
        QVERIFY2(window, qPrintable(gtk.lines.join(u'\n')));
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window}));
        QVERIFY(gtk.waitForLine(QStringLiteral("focus")));
        QVERIFY(play({u"type:"_qs + text}));
        QTRY_COMPARE(gtk.lastText(), text);
    }

    bool logged(const QString &message) { return loggedMessages(m_logger).contains(message); }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
        QVERIFY2(m_chat.start(), qPrintable(m_chat.output()));
    }
    void cleanup()
    {
        m_monitor.reset();
        m_logger.clearEvents();
        QCoreApplication::processEvents();
    }

    void replyTypedInAnotherApplication()
    {
        startMonitor(u"reply"_qs);
        GtkEntry gtk{QString()};
        typeInto(gtk, u"thanks for the update vireot"_qs);

        QTRY_COMPARE_WITH_TIMEOUT(gtk.lastText(), u"Sounds good, see you at 5! 👍"_qs, 10000);
        QTRY_VERIFY(logged(u"✅ Response generated and replaced (28 chars)"_qs));
        QCOMPARE(ChatStandIn::prompt(m_chat.requests(u"reply"_qs).last()),
                 ai::buildPrompt(u"reply"_qs, QString(), u"thanks for the update"_qs));
    }

    void smartModeInAMailClient()
    {
        startMonitor(u"reply"_qs);
        GtkEntry gtk{QString(), u"thunderbird"_qs};
        typeInto(gtk, u"send the report vireoot"_qs);

        QTRY_VERIFY_WITH_TIMEOUT(logged(u"📊 Summary: EMAIL context → email mode → 28 chars"_qs), 10000);
        QCOMPARE(ChatStandIn::prompt(m_chat.requests(u"reply"_qs).last()),
                 ai::buildPrompt(u"email"_qs, QString(), u"send the report"_qs));
        QTRY_COMPARE(gtk.lastText(), u"Sounds good, see you at 5! 👍"_qs);
    }

    void twitterModeReadsThePostNearThePointer()
    {
        TextWindow post(QRect(470, 300, 460, 150), {u"Shipping the new release today"_qs, u"Thanks for all the feedback"_qs});
        post.show();
        QVERIFY(QTest::qWaitForWindowExposed(&post));
        startMonitor(u"reply"_qs);
        GtkEntry gtk{QString()};
        const std::optional<QString> window = gtk.waitForLine(QStringLiteral("window "));
        QVERIFY(window);
        // The entry sits well away from the post; the pointer rests just below the post.
        QVERIFY(xdotool({u"windowmove"_qs, *window, u"40"_qs, u"760"_qs}));
        QVERIFY(xdotool({u"mousemove"_qs, u"700"_qs, u"500"_qs}));
        QTRY_COMPARE(QCursor::pos(), QPoint(700, 500));
        typeInto(gtk, u"congrats vireox"_qs);

        QTRY_VERIFY_WITH_TIMEOUT(logged(u"✅ Response generated and replaced (28 chars)"_qs), 15000);
        const QString prompt = ChatStandIn::prompt(m_chat.requests(u"reply"_qs).last());
        QCOMPARE(prompt, ai::buildPrompt(u"twitter"_qs, u"Shipping the new release today Thanks for all the feedback"_qs,
                                         u"congrats"_qs));
    }

    void serviceErrorLeavesTheFieldAlone()
    {
        startMonitor(u"status-500"_qs);
        QGuiApplication::clipboard()->setText(u"kept on the clipboard"_qs);
        GtkEntry gtk{QString()};
        typeInto(gtk, u"keep this vireot"_qs);

        QTRY_VERIFY_WITH_TIMEOUT(logged(u"❌ Error: API returned status 500"_qs), 10000);
        QTest::qWait(200); // a paste, had one been posted, would have arrived by now
        QCOMPARE(gtk.lastText(), u"keep this vireot"_qs);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"kept on the clipboard"_qs);
    }
};

QTEST_MAIN(TestX11Pipeline)
#include "tst_x11pipeline.moc"
