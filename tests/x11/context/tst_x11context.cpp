// The context detector on a real X server with a real window manager: our own windows with
// chosen WM_CLASS and titles, made active by openbox; browser addresses read over a private
// AT-SPI bus with the real registry daemon.
#include "support/ContextPrinters.h"
#include "AtspiFixture.h"
#include "TestWindow.h"

#include "context/ContextDetector.h"
#include "platform/x11/X11WindowInfo.h"
#include "support/LogMessages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using context::AppContext;
using context::ContextDetector;
using context::ContextType;
using platform::x11::X11WindowInfo;


namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestX11Context : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_applications;
    std::unique_ptr<X11WindowInfo> m_windows;
    std::unique_ptr<AtspiBus> m_atspi;

    // Asks the window manager again every quarter second: a request that reaches it before it
    // has taken the new window in (its map request still queued, as under load) is dropped.
    bool makeActive(xcb_window_t window)
    {
        QElapsedTimer asked;
        for (QDeadlineTimer deadline(15000); !deadline.hasExpired();) { // slow under load
            if (!asked.isValid() || asked.hasExpired(250)) {
                TestWindow::activate(window);
                asked.start();
            }
            if (QTest::qWaitFor([&] { return m_windows->activeWindow() == window; }, 50))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_applications.isValid());
        writeFile(m_applications.filePath(u"firefox-esr.desktop"_qs),
                  "[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=firefox-esr %u\n");
        writeFile(m_applications.filePath(u"org.gnome.Evolution.desktop"_qs),
                  "[Desktop Entry]\nType=Application\nName=Evolution\nExec=evolution\n");
        writeFile(m_applications.filePath(u"org.example.Notes.desktop"_qs),
                  "[Desktop Entry]\nType=Application\nName=Notes\nStartupWMClass=notes-app\n");

        // A private accessibility bus with the real AT-SPI registry.
        m_atspi = std::make_unique<AtspiBus>();
        QVERIFY(m_atspi->isReady());

        m_windows = std::make_unique<X11WindowInfo>(QByteArray(), QStringList{m_applications.path()});
    }

    void cleanupTestCase()
    {
        m_windows.reset();
        m_atspi.reset();
    }

    void frontmostApplication_data()
    {
        QTest::addColumn<QByteArray>("instance");
        QTest::addColumn<QByteArray>("windowClass");
        QTest::addColumn<QByteArray>("gtkApplicationId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<AppContext>("smartContext");
        QTest::addColumn<ContextType>("type");

        QTest::newRow("Firefox ESR on X")
            << QByteArray("Navigator") << QByteArray("firefox-esr") << QByteArray() << u"Home / X — Mozilla Firefox"_qs
            << u"org.mozilla.firefox"_qs << u"Firefox ESR"_qs << AppContext::browser(u"twitter"_qs)
            << ContextType::SocialMedia;
        QTest::newRow("Chromium on LinkedIn, by title")
            << QByteArray("chromium") << QByteArray("Chromium") << QByteArray() << u"Feed | LinkedIn - Chromium"_qs
            << u"org.chromium.Chromium"_qs << u"Chromium"_qs << AppContext::browser(u"linkedin"_qs)
            << ContextType::SocialMedia;
        QTest::newRow("Thunderbird")
            << QByteArray("Mail") << QByteArray("thunderbird") << QByteArray() << u"Inbox - Thunderbird"_qs
            << u"com.mozilla.thunderbird"_qs << u"thunderbird"_qs << AppContext::email(u"thunderbird"_qs)
            << ContextType::Email;
        QTest::newRow("unknown application with mail in its class")
            << QByteArray("courier") << QByteArray("Courier-Mail") << QByteArray() << u"Courier"_qs
            << u"Courier-Mail"_qs << u"Courier-Mail"_qs << AppContext::email(u"Courier-Mail"_qs) << ContextType::Email;
        QTest::newRow("GTK application id and its desktop entry")
            << QByteArray("evolution") << QByteArray("Evolution") << QByteArray("org.gnome.Evolution") << u"Mail"_qs
            << u"org.gnome.Evolution"_qs << u"Evolution"_qs
            << AppContext::general(u"Evolution"_qs, u"org.gnome.Evolution"_qs) << ContextType::General;
        QTest::newRow("desktop entry found by StartupWMClass")
            << QByteArray("notes-app") << QByteArray("notes-app") << QByteArray() << u"Notes"_qs
            << u"org.example.Notes"_qs << u"Notes"_qs << AppContext::general(u"Notes"_qs, u"org.example.Notes"_qs)
            << ContextType::General;
        QTest::newRow("unknown application")
            << QByteArray("gedit") << QByteArray("Gedit") << QByteArray() << u"notes.txt"_qs << u"Gedit"_qs
            << u"Gedit"_qs << AppContext::general(u"Gedit"_qs, u"Gedit"_qs) << ContextType::General;
    }
    void frontmostApplication()
    {
        QFETCH(QByteArray, instance);
        QFETCH(QByteArray, windowClass);
        QFETCH(QByteArray, gtkApplicationId);
        QFETCH(QString, title);
        QFETCH(QString, appId);
        QFETCH(QString, name);
        QFETCH(AppContext, smartContext);
        QFETCH(ContextType, type);

        TestWindow::Properties p{instance, windowClass, title, std::nullopt, "STRING", std::nullopt,
                                 QCoreApplication::applicationPid()};
        if (!gtkApplicationId.isEmpty())
            p.gtkApplicationId = gtkApplicationId;
        TestWindow window(p);
        QVERIFY(makeActive(window.id()));

        const auto app = m_windows->frontmostApplication();
        QVERIFY(app);
        QCOMPARE(app->appId, std::optional(appId));
        QCOMPARE(app->localizedName, std::optional(name));
        QCOMPARE(app->processIdentifier, QCoreApplication::applicationPid());

        EventLogger logger;
        ContextDetector detector(std::shared_ptr<platform::WindowInfo>(m_windows.get(), [](auto *) {}), &logger);
        const AppContext result = detector.getSmartContext();
        QCOMPARE(result, smartContext);
        QCOMPARE(context::determineContextType(result), type);
        QCOMPARE(loggedMessages(logger).value(0), u"🔍 Detecting context for: %1 (%2)"_qs.arg(name, appId));
    }

    void titles_data()
    {
        QTest::addColumn<std::optional<QString>>("netWmName");
        QTest::addColumn<std::optional<QByteArray>>("wmName");
        QTest::addColumn<QByteArray>("wmNameType");
        QTest::addColumn<std::optional<QString>>("title");

        QTest::newRow("_NET_WM_NAME first") << std::optional(u"Zürich — Inbox ✉️"_qs) << std::optional(QByteArray("old"))
                                            << QByteArray("STRING") << std::optional(u"Zürich — Inbox ✉️"_qs);
        QTest::newRow("WM_NAME in Latin-1") << std::optional<QString>() << std::optional(QByteArray("Caf\xe9 X"))
                                            << QByteArray("STRING") << std::optional(u"Café X"_qs);
        QTest::newRow("WM_NAME in UTF-8") << std::optional<QString>() << std::optional(QByteArray("Gr\xc3\xbc\xc3\x9f"))
                                          << QByteArray("UTF8_STRING") << std::optional(u"Grüß"_qs);
        QTest::newRow("plain compound text") << std::optional<QString>() << std::optional(QByteArray("Inbox"))
                                             << QByteArray("COMPOUND_TEXT") << std::optional(u"Inbox"_qs);
        QTest::newRow("compound text in another character set")
            << std::optional<QString>() << std::optional(QByteArray("\x1b$(B\x30\x21")) << QByteArray("COMPOUND_TEXT")
            << std::optional<QString>();
        QTest::newRow("no title") << std::optional<QString>() << std::optional<QByteArray>() << QByteArray("STRING")
                                  << std::optional(QString());
    }
    void titles()
    {
        QFETCH(std::optional<QString>, netWmName);
        QFETCH(std::optional<QByteArray>, wmName);
        QFETCH(QByteArray, wmNameType);
        QFETCH(std::optional<QString>, title);

        TestWindow window({"Navigator", "firefox-esr", netWmName, wmName, wmNameType, std::nullopt, 0});
        QVERIFY(makeActive(window.id()));
        const auto got = m_windows->focusedWindowTitle();
        QVERIFY(got);
        QCOMPARE(got->text, title);

        // Without _NET_WM_PID the process id reads -1, and the detector says so.
        EventLogger logger;
        ContextDetector detector(std::shared_ptr<platform::WindowInfo>(m_windows.get(), [](auto *) {}), &logger);
        QCOMPARE(detector.getActiveWindowTitle(), title);
        QCOMPARE(loggedMessages(logger),
                 (QStringList{u"🪟 Attempting to get window title for PID: -1"_qs,
                              u"✅ Got window title: "_qs + title.value_or(u"nil"_qs)}));
    }

    // A window that went away (or none at all) gives no application and no title, and never an
    // X error that ends the process.
    void noActiveWindow_data()
    {
        QTest::addColumn<bool>("vanished");
        QTest::newRow("the active window vanished") << true;
        QTest::newRow("no active window") << false;
    }
    void noActiveWindow()
    {
        QFETCH(bool, vanished);
        xcb_window_t gone = 0;
        {
            TestWindow window({"gedit", "Gedit", u"notes"_qs, std::nullopt, "STRING", std::nullopt, 0});
            QVERIFY(makeActive(window.id()));
            gone = window.id();
        }
        TestWindow::overwriteActiveWindowProperty(vanished ? gone : XCB_NONE);

        QCOMPARE(m_windows->frontmostApplication().has_value(), false);
        QCOMPARE(m_windows->focusedWindowTitle().has_value(), false);
        QCOMPARE(m_windows->browserAddress(u"com.google.Chrome"_qs), std::nullopt);
        EventLogger logger;
        ContextDetector detector(std::shared_ptr<platform::WindowInfo>(m_windows.get(), [](auto *) {}), &logger);
        const AppContext result = detector.getSmartContext();
        QCOMPARE(result, AppContext::noApplication());
        QCOMPARE(context::determineContextType(result), ContextType::General);
        QCOMPARE(loggedMessages(logger), QStringList{u"⚠️ Could not detect frontmost application"_qs});

        // Still connected and answering once a window is active again.
        TestWindow next({"gedit", "Gedit", u"after"_qs, std::nullopt, "STRING", std::nullopt, 0});
        QVERIFY(makeActive(next.id()));
        QCOMPARE(m_windows->focusedWindowTitle()->text, std::optional(u"after"_qs));
    }

    void browserAddress_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<AppContext>("smartContext");

        const QString gmailTitle = u"Inbox (3) - Gmail - Google Chrome"_qs;
        QTest::newRow("Chrome on LinkedIn: the address wins over the title")
            << u"google-chrome"_qs << u"Google-chrome"_qs << gmailTitle << u"https://www.linkedin.com/feed/"_qs
            << u"answer"_qs << std::optional(u"https://www.linkedin.com/feed/"_qs) << AppContext::browser(u"linkedin"_qs);
        QTest::newRow("Edge on Gmail")
            << u"microsoft-edge"_qs << u"Microsoft-edge"_qs << u"New tab - Microsoft Edge"_qs
            << u"https://mail.google.com/mail/u/0/#inbox"_qs << u"answer"_qs
            << std::optional(u"https://mail.google.com/mail/u/0/#inbox"_qs) << AppContext::browser(u"gmail"_qs);
        QTest::newRow("Chromium is never asked: the title decides")
            << u"chromium"_qs << u"Chromium"_qs << u"Home / X - Chromium"_qs << u"https://www.linkedin.com/"_qs
            << u"answer"_qs << std::optional<QString>() << AppContext::browser(u"twitter"_qs);
        QTest::newRow("Chrome without a page: the title decides")
            << u"google-chrome"_qs << u"Google-chrome"_qs << gmailTitle << u"https://www.linkedin.com/"_qs << u"nodoc"_qs
            << std::optional<QString>() << AppContext::browser(u"gmail"_qs);
        QTest::newRow("hung Chrome: gives up in time, then the title decides")
            << u"google-chrome"_qs << u"Google-chrome"_qs << gmailTitle << u"https://www.linkedin.com/"_qs << u"hang"_qs
            << std::optional<QString>() << AppContext::browser(u"gmail"_qs);
    }
    void browserAddress()
    {
        QFETCH(QString, instance);
        QFETCH(QString, windowClass);
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(QString, mode);
        QFETCH(std::optional<QString>, address);
        QFETCH(AppContext, smartContext);

        FakeBrowser browser(*m_atspi, instance, windowClass, title, url, mode);
        QVERIFY(browser.window());
        QVERIFY(makeActive(browser.window()));

        const auto app = m_windows->frontmostApplication();
        QVERIFY(app && app->appId);
        QCOMPARE(app->processIdentifier, browser.pid());

        EventLogger logger;
        ContextDetector detector(std::shared_ptr<platform::WindowInfo>(m_windows.get(), [](auto *) {}), &logger);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(detector.getQuickURL(*app->appId), address);
        // A generous bound that only a missing time-out can exceed (the budget is 250 ms).
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));

        const AppContext result = detector.getSmartContext();
        QCOMPARE(result, smartContext);
        const QStringList messages = loggedMessages(logger);
        if (address) {
            QVERIFY(messages.contains(u"🔗 Quick URL check: "_qs + *address));
            QVERIFY(!messages.contains(u"🪟 Window title check: "_qs + title));
        } else {
            QVERIFY(messages.contains(u"🪟 Window title check: "_qs + title));
        }
    }
};

QTEST_GUILESS_MAIN(TestX11Context)
#include "tst_x11context.moc"
