#include "context/AppContext.h"
#include "context/AppLists.h"

#include <QtTest>

using context::AppContext;
using context::ContextType;

Q_DECLARE_METATYPE(AppContext)
Q_DECLARE_METATYPE(ContextType)

namespace QTest {
template<>
char *toString(const ContextType &type)
{
    return qstrdup(qPrintable(context::describe(type)));
}
} // namespace QTest

class TestAppContext : public QObject
{
    Q_OBJECT

private slots:
    void classification_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<bool>("email");
        QTest::addColumn<bool>("social");

        QTest::newRow("Safari") << u"com.apple.Safari"_qs << u"Safari"_qs << true << false << false;
        QTest::newRow("Chrome") << u"com.google.Chrome"_qs << u"Google Chrome"_qs << true << false << false;
        QTest::newRow("Firefox") << u"org.mozilla.firefox"_qs << u"Firefox ESR"_qs << true << false << false;
        QTest::newRow("Edge") << u"com.microsoft.edgemac"_qs << u"Microsoft Edge"_qs << true << false << false;
        QTest::newRow("Opera") << u"com.operasoftware.Opera"_qs << u"Opera"_qs << true << false << false;
        QTest::newRow("Chromium") << u"org.chromium.Chromium"_qs << u"Chromium"_qs << true << false << false;
        QTest::newRow("Brave") << u"com.brave.Browser"_qs << u"Brave"_qs << true << false << false;
        QTest::newRow("browser id in other case") << u"org.mozilla.Firefox"_qs << u"Web"_qs << false << false << false;
        QTest::newRow("Apple Mail") << u"com.apple.mail"_qs << u"Post"_qs << false << true << false;
        QTest::newRow("Outlook") << u"com.microsoft.Outlook"_qs << u"Office"_qs << false << true << false;
        QTest::newRow("MailMate") << u"com.freron.MailMate"_qs << u"MM"_qs << false << true << false;
        QTest::newRow("Postbox") << u"com.postbox-inc.postboxexpress"_qs << u"PB"_qs << false << true << false;
        QTest::newRow("Spark") << u"com.readdle.smartemail-Mac"_qs << u"Spark"_qs << false << true << false;
        QTest::newRow("Thunderbird id") << u"com.mozilla.thunderbird"_qs << u"TB"_qs << false << true << false;
        QTest::newRow("mail in the name, any case") << u"org.example.unknown"_qs << u"SuperMAIL Pro"_qs
                                                    << false << true << false;
        QTest::newRow("outlook in the name") << QString() << u"Outlook PWA"_qs << false << true << false;
        QTest::newRow("thunderbird in the name") << QString() << u"Thunderbird"_qs << false << true << false;
        QTest::newRow("postbox in the name") << QString() << u"Postbox"_qs << false << true << false;
        QTest::newRow("Twitter id") << u"com.twitter.twitter-mac"_qs << u"T"_qs << false << false << true;
        QTest::newRow("LinkedIn id") << u"com.linkedin.LinkedIn"_qs << u"L"_qs << false << false << true;
        QTest::newRow("Facebook id") << u"com.facebook.Facebook"_qs << u"F"_qs << false << false << true;
        QTest::newRow("Instagram id") << u"com.instagram.Instagram"_qs << u"I"_qs << false << false << true;
        QTest::newRow("tweetbot by name") << u"com.tapbots.unknown"_qs << u"TweetBot 3"_qs << false << false << true;
        QTest::newRow("twitterrific by name") << QString() << u"Twitterrific"_qs << false << false << true;
        QTest::newRow("instagram by name") << QString() << u"Instagram Lite"_qs << false << false << true;
        QTest::newRow("neither") << u"org.gnome.TextEditor"_qs << u"Text Editor"_qs << false << false << false;
        // Only names are searched for words, never identifiers.
        QTest::newRow("mail only in the id") << u"org.example.mailer"_qs << u"Courier"_qs << false << false << false;
    }
    void classification()
    {
        QFETCH(QString, appId);
        QFETCH(QString, appName);
        QFETCH(bool, browser);
        QFETCH(bool, email);
        QFETCH(bool, social);
        QCOMPARE(context::isBrowser(appId), browser);
        QCOMPARE(context::isEmailApp(appId, appName), email);
        QCOMPARE(context::isSocialMediaApp(appId, appName), social);
    }

    void contextType_data()
    {
        QTest::addColumn<AppContext>("appContext");
        QTest::addColumn<ContextType>("type");

        QTest::newRow("email") << AppContext::email(u"Mail"_qs) << ContextType::Email;
        QTest::newRow("social") << AppContext::socialMedia(u"Tweetbot"_qs) << ContextType::SocialMedia;
        for (const char *platform : {"gmail", "outlook", "yahoo_mail", "protonmail"})
            QTest::addRow("browser %s", platform) << AppContext::browser(QString::fromLatin1(platform)) << ContextType::Email;
        for (const char *platform : {"twitter", "linkedin", "facebook", "instagram"})
            QTest::addRow("browser %s", platform) << AppContext::browser(QString::fromLatin1(platform))
                                                  << ContextType::SocialMedia;
        QTest::newRow("browser web") << AppContext::browser(u"web"_qs) << ContextType::General;
        // Whole-name equality, not a substring test.
        QTest::newRow("browser gmail2") << AppContext::browser(u"gmail2"_qs) << ContextType::General;
        QTest::newRow("general mail id") << AppContext::general(u"Courier"_qs, u"org.example.mailer"_qs) << ContextType::Email;
        QTest::newRow("general outlook id") << AppContext::general(u"X"_qs, u"com.example.outlook"_qs) << ContextType::Email;
        QTest::newRow("general twitter id") << AppContext::general(u"X"_qs, u"com.example.twitter"_qs)
                                            << ContextType::SocialMedia;
        QTest::newRow("general linkedin id") << AppContext::general(u"X"_qs, u"com.example.linkedin"_qs)
                                             << ContextType::SocialMedia;
        QTest::newRow("mail wins over twitter") << AppContext::general(u"X"_qs, u"twitter.mail"_qs) << ContextType::Email;
        QTest::newRow("Mail only capitalised") << AppContext::general(u"Courier"_qs, u"org.example.Mailer"_qs)
                                               << ContextType::General;
        QTest::newRow("general") << AppContext::general(u"Text Editor"_qs, u"org.gnome.TextEditor"_qs)
                                 << ContextType::General;
        QTest::newRow("general without id") << AppContext::general(u"Unknown"_qs, QString()) << ContextType::General;
        QTest::newRow("no application") << AppContext::noApplication() << ContextType::General;
    }
    void contextType()
    {
        QFETCH(AppContext, appContext);
        QFETCH(ContextType, type);
        QCOMPARE(context::determineContextType(appContext), type);
    }

    void browserCarriesThePlatformTwice()
    {
        const AppContext c = AppContext::browser(u"gmail"_qs);
        QCOMPARE(std::get<AppContext::Browser>(c.value), (AppContext::Browser{u"gmail"_qs, u"gmail"_qs}));
        QCOMPARE(context::describe(c), u"browser(gmail, gmail)"_qs);
    }
};

QTEST_APPLESS_MAIN(TestAppContext)
#include "tst_appcontext.moc"
