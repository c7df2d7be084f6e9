#include "support/ContextPrinters.h"
#include "context/AppLists.h"
#include "context/ContextDetector.h"
#include "fakes/FakePlatform.h"
#include "support/LogMessages.h"

#include <QtTest>

using context::AppContext;
using context::ContextDetector;
using context::ContextType;
using platform::FrontmostApplication;
using platform::WindowTitle;
using EventType = EventLogger::EventType;

Q_DECLARE_METATYPE(std::optional<FrontmostApplication>)
Q_DECLARE_METATYPE(std::optional<WindowTitle>)

namespace {

FrontmostApplication app(const QString &appId, const QString &name, qint64 pid = 4242)
{
    return {appId, name, pid};
}

const QString browserCheck = u"🌐 Browser detected, checking platform type..."_qs;
const QString quickCheck = u"🔍 Quick platform check for browser..."_qs;
const QString titleAttempt = u"🪟 Attempting to get window title for PID: 4242"_qs;

} // namespace

class TestContextDetector : public QObject
{
    Q_OBJECT

private slots:
    void smartContext_data()
    {
        QTest::addColumn<std::optional<FrontmostApplication>>("frontmost");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<std::optional<WindowTitle>>("title");
        QTest::addColumn<AppContext>("expected");
        QTest::addColumn<ContextType>("type");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("titleQueries");

        const std::optional<QString> noAddress;
        const std::optional<WindowTitle> noTitle;

        QTest::newRow("Chrome on LinkedIn: the address decides, no title lookup")
            << std::optional(app(u"com.google.Chrome"_qs, u"Google Chrome"_qs))
            << std::optional(u"https://www.linkedin.com/feed/"_qs)
            << std::optional(WindowTitle{u"Inbox - Gmail"_qs}) << AppContext::browser(u"linkedin"_qs)
            << ContextType::SocialMedia
            << QStringList{u"🔍 Detecting context for: Google Chrome (com.google.Chrome)"_qs, browserCheck, quickCheck,
                           u"🔗 Quick URL check: https://www.linkedin.com/feed/"_qs,
                           u"💼 Detected LinkedIn platform"_qs, u"🎯 Platform detected: linkedin"_qs}
            << 0;
        QTest::newRow("Edge on a page no rule names: web, even with a matching title")
            << std::optional(app(u"com.microsoft.edgemac"_qs, u"Microsoft Edge"_qs))
            << std::optional(u"https://example.org/"_qs) << std::optional(WindowTitle{u"Gmail"_qs})
            << AppContext::browser(u"web"_qs) << ContextType::General
            << QStringList{u"🔍 Detecting context for: Microsoft Edge (com.microsoft.edgemac)"_qs, browserCheck,
                           quickCheck, u"🔗 Quick URL check: https://example.org/"_qs, u"🎯 Platform detected: web"_qs}
            << 0;
        QTest::newRow("Chrome whose address is empty goes by the title")
            << std::optional(app(u"com.google.Chrome"_qs, u"Google Chrome"_qs)) << std::optional(QString())
            << std::optional(WindowTitle{u"Inbox - Gmail"_qs}) << AppContext::browser(u"gmail"_qs) << ContextType::Email
            << QStringList{u"🔍 Detecting context for: Google Chrome (com.google.Chrome)"_qs, browserCheck, quickCheck,
                           titleAttempt, u"✅ Got window title: Inbox - Gmail"_qs,
                           u"🪟 Window title check: Inbox - Gmail"_qs, u"📧 Detected Gmail from window title"_qs,
                           u"🎯 Platform detected: gmail"_qs}
            << 1;
        QTest::newRow("Firefox goes by the title: Home / X")
            << std::optional(app(u"org.mozilla.firefox"_qs, u"Firefox ESR"_qs))
            << std::optional(u"https://www.linkedin.com/"_qs)
            << std::optional(WindowTitle{u"Home / X — Mozilla Firefox"_qs}) << AppContext::browser(u"twitter"_qs)
            << ContextType::SocialMedia
            << QStringList{u"🔍 Detecting context for: Firefox ESR (org.mozilla.firefox)"_qs, browserCheck, quickCheck,
                           titleAttempt, u"✅ Got window title: Home / X — Mozilla Firefox"_qs,
                           u"🪟 Window title check: Home / X — Mozilla Firefox"_qs,
                           u"🐦 Detected Twitter/X from window title"_qs, u"🎯 Platform detected: twitter"_qs}
            << 1;
        QTest::newRow("Firefox with a title naming no site")
            << std::optional(app(u"org.mozilla.firefox"_qs, u"Firefox ESR"_qs)) << noAddress
            << std::optional(WindowTitle{u"Inbox"_qs}) << AppContext::browser(u"web"_qs) << ContextType::General
            << QStringList{u"🔍 Detecting context for: Firefox ESR (org.mozilla.firefox)"_qs, browserCheck, quickCheck,
                           titleAttempt, u"✅ Got window title: Inbox"_qs, u"🪟 Window title check: Inbox"_qs,
                           u"🎯 Platform detected: web"_qs}
            << 1;
        QTest::newRow("empty title: web without the no-platform message")
            << std::optional(app(u"org.chromium.Chromium"_qs, u"Chromium"_qs)) << noAddress
            << std::optional(WindowTitle{QString()}) << AppContext::browser(u"web"_qs) << ContextType::General
            << QStringList{u"🔍 Detecting context for: Chromium (org.chromium.Chromium)"_qs, browserCheck, quickCheck,
                           titleAttempt, u"✅ Got window title: "_qs, u"🪟 Window title check: "_qs,
                           u"🎯 Platform detected: web"_qs}
            << 1;
        QTest::newRow("no address, no readable window: warning, then web")
            << std::optional(app(u"com.brave.Browser"_qs, u"Brave"_qs)) << noAddress << noTitle
            << AppContext::browser(u"web"_qs) << ContextType::General
            << QStringList{u"🔍 Detecting context for: Brave (com.brave.Browser)"_qs, browserCheck, quickCheck,
                           titleAttempt, u"⚠️ Could not get window title via Accessibility API"_qs,
                           u"🌐 No platform detected, using 'web'"_qs, u"🎯 Platform detected: web"_qs}
            << 1;
        QTest::newRow("a title that is not text")
            << std::optional(app(u"com.operasoftware.Opera"_qs, u"Opera"_qs)) << noAddress
            << std::optional(WindowTitle{std::nullopt}) << AppContext::browser(u"web"_qs) << ContextType::General
            << QStringList{u"🔍 Detecting context for: Opera (com.operasoftware.Opera)"_qs, browserCheck, quickCheck,
                           titleAttempt, u"✅ Got window title: nil"_qs, u"🌐 No platform detected, using 'web'"_qs,
                           u"🎯 Platform detected: web"_qs}
            << 1;
        QTest::newRow("mail application by identifier")
            << std::optional(app(u"com.mozilla.thunderbird"_qs, u"Thunderbird"_qs)) << noAddress << noTitle
            << AppContext::email(u"Thunderbird"_qs) << ContextType::Email
            << QStringList{u"🔍 Detecting context for: Thunderbird (com.mozilla.thunderbird)"_qs,
                           u"📧 Email app detected: Thunderbird"_qs}
            << 0;
        QTest::newRow("mail application by name")
            << std::optional(app(u"org.example.Courier"_qs, u"GNOME eMail"_qs)) << noAddress << noTitle
            << AppContext::email(u"GNOME eMail"_qs) << ContextType::Email
            << QStringList{u"🔍 Detecting context for: GNOME eMail (org.example.Courier)"_qs,
                           u"📧 Email app detected: GNOME eMail"_qs}
            << 0;
        QTest::newRow("tweetbot by name")
            << std::optional(app(u"com.tapbots.Tweetbot3Mac"_qs, u"TWEETBOT"_qs)) << noAddress << noTitle
            << AppContext::socialMedia(u"TWEETBOT"_qs) << ContextType::SocialMedia
            << QStringList{u"🔍 Detecting context for: TWEETBOT (com.tapbots.Tweetbot3Mac)"_qs,
                           u"🐦 Social media app detected: TWEETBOT"_qs}
            << 0;
        QTest::newRow("mail in the identifier only: general here, email by type")
            << std::optional(app(u"org.example.mailer"_qs, u"Courier"_qs)) << noAddress << noTitle
            << AppContext::general(u"Courier"_qs, u"org.example.mailer"_qs) << ContextType::Email
            << QStringList{u"🔍 Detecting context for: Courier (org.example.mailer)"_qs,
                           u"📱 General app detected: Courier"_qs}
            << 0;
        QTest::newRow("Mail only capitalised in the identifier: general twice")
            << std::optional(app(u"org.example.Mailer"_qs, u"Courier"_qs)) << noAddress << noTitle
            << AppContext::general(u"Courier"_qs, u"org.example.Mailer"_qs) << ContextType::General
            << QStringList{u"🔍 Detecting context for: Courier (org.example.Mailer)"_qs,
                           u"📱 General app detected: Courier"_qs}
            << 0;
        QTest::newRow("no identifier, no name")
            << std::optional(FrontmostApplication{std::nullopt, std::nullopt, -1}) << noAddress << noTitle
            << AppContext::general(u"Unknown"_qs, QString()) << ContextType::General
            << QStringList{u"🔍 Detecting context for: Unknown ()"_qs, u"📱 General app detected: Unknown"_qs} << 0;
        QTest::newRow("no frontmost application")
            << std::optional<FrontmostApplication>() << noAddress << noTitle << AppContext::noApplication()
            << ContextType::General << QStringList{u"⚠️ Could not detect frontmost application"_qs} << 0;
    }
    void smartContext()
    {
        QFETCH(std::optional<FrontmostApplication>, frontmost);
        QFETCH(std::optional<QString>, address);
        QFETCH(std::optional<WindowTitle>, title);
        QFETCH(AppContext, expected);
        QFETCH(ContextType, type);
        QFETCH(QStringList, messages);
        QFETCH(int, titleQueries);

        FakePlatform fake;
        fake.windows->app = frontmost;
        fake.windows->address = address;
        fake.windows->title = title;
        EventLogger logger;
        ContextDetector detector(fake.services(), &logger);

        const AppContext result = detector.getSmartContext();
        QCOMPARE(result, expected);
        QCOMPARE(context::determineContextType(result), type);
        QCOMPARE(loggedMessages(logger), messages);
        QCOMPARE(fake.windows->titleQueries, titleQueries);
    }

    // Success lines are logged as successes, the two warnings as warnings, the rest as info.
    void messageTypes()
    {
        FakePlatform fake;
        fake.windows->app = app(u"org.mozilla.firefox"_qs, u"Firefox"_qs);
        fake.windows->title = WindowTitle{u"Feed | LinkedIn"_qs};
        EventLogger logger;
        ContextDetector detector(fake.services(), &logger);
        detector.getSmartContext();
        fake.windows->title.reset();
        detector.getActiveWindowTitle();
        fake.windows->app.reset();
        detector.getSmartContext();
        QCoreApplication::processEvents();

        QHash<QString, EventType> types;
        for (const auto &event : logger.events())
            types.insert(event.message, event.type);
        QCOMPARE(types.value(u"💼 Detected LinkedIn from window title"_qs), EventType::Success);
        QCOMPARE(types.value(u"🎯 Platform detected: linkedin"_qs), EventType::Info);
        QCOMPARE(types.value(u"✅ Got window title: Feed | LinkedIn"_qs), EventType::Info);
        QCOMPARE(types.value(u"⚠️ Could not get window title via Accessibility API"_qs), EventType::Warning);
        QCOMPARE(types.value(u"⚠️ Could not detect frontmost application"_qs), EventType::Warning);
    }

    // Only Safari, Chrome and Edge are asked for an address; other browsers never are.
    void addressAskedOnlyOfBrowsersThatTellIt()
    {
        FakePlatform fake;
        fake.windows->address = u"https://x.com/"_qs;
        ContextDetector detector(fake.services());
        for (const QString &id : context::browserAppIds())
            detector.getQuickURL(id);
        QCOMPARE(fake.windows->addressQueries,
                 (QStringList{u"com.apple.Safari"_qs, u"com.google.Chrome"_qs, u"com.microsoft.edgemac"_qs}));
        QCOMPARE(detector.getQuickURL(u"com.google.Chrome"_qs), std::optional(u"https://x.com/"_qs));
        QCOMPARE(detector.getQuickURL(u"org.mozilla.firefox"_qs), std::nullopt);
    }

    void noFrontmostApplicationGivesNoTitleSilently()
    {
        FakePlatform fake;
        fake.windows->title = WindowTitle{u"Inbox"_qs};
        EventLogger logger;
        ContextDetector detector(fake.services(), &logger);
        QCOMPARE(detector.getActiveWindowTitle(), std::nullopt);
        QCOMPARE(fake.windows->titleQueries, 0);
        QCOMPARE(loggedMessages(logger), QStringList());
    }

    // Without a logger, and with a logger that went away, the detector runs silently.
    void silentWithoutLogger()
    {
        FakePlatform fake;
        fake.windows->app = app(u"com.google.Chrome"_qs, u"Google Chrome"_qs);
        fake.windows->address = u"https://mail.google.com/mail/u/0/"_qs;
        ContextDetector quiet(fake.services());
        QCOMPARE(quiet.getSmartContext(), AppContext::browser(u"gmail"_qs));

        auto logger = std::make_unique<EventLogger>();
        ContextDetector detector(fake.services(), logger.get());
        logger.reset();
        QCOMPARE(detector.logger(), nullptr);
        QCOMPARE(detector.getSmartContext(), AppContext::browser(u"gmail"_qs));
    }

    void withoutWindowSystem()
    {
        EventLogger logger;
        ContextDetector detector(platform::Services{}, &logger);
        QCOMPARE(detector.getSmartContext(), AppContext::noApplication());
        QCOMPARE(detector.getQuickURL(u"com.google.Chrome"_qs), std::nullopt);
        QCOMPARE(detector.getSimplePlatformType(u"com.google.Chrome"_qs), u"web"_qs);
        QCOMPARE(loggedMessages(logger),
                 (QStringList{u"⚠️ Could not detect frontmost application"_qs, quickCheck,
                              u"🌐 No platform detected, using 'web'"_qs}));
    }
};

QTEST_GUILESS_MAIN(TestContextDetector)
#include "tst_contextdetector.moc"
