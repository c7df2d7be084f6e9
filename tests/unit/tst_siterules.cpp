/*
 * Table-driven Qt tests for the site rules: each data function fills rows of input and expected
 * result, and the test of the same name fetches one row at a time and compares it with
 * context::siteFromURL, context::siteFromWindowTitle or context::canReportAddress. The rows fix
 * the order in which rules are tried (an earlier rule wins when a URL or title fits several), how
 * letter case is treated, and the fallback when nothing matches: platform "web" with an empty
 * message. A QTest::toString specialisation makes a failed comparison of two SiteMatch values
 * print both of them readably.
 */
#include "context/SiteRules.h"

#include <QtTest>

using context::SiteMatch;

namespace QTest {
// With this specialisation QCOMPARE prints a mismatch as (platform, "message") rather than giving
// no detail; qstrdup returns a heap copy, which QtTest deletes after printing.
template<>
char *toString(const SiteMatch &m)
{
    return qstrdup(qPrintable(u"(%1, \"%2\")"_qs.arg(m.platform, m.message)));
}
} // namespace QTest

class TestSiteRules : public QObject
{
    Q_OBJECT

private slots:
    void fromURL_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("message");

        const QString twitter = u"🐦 Detected Twitter/X platform"_qs;
        const QString gmail = u"📧 Detected Gmail platform"_qs;
        const QString outlook = u"📧 Detected Outlook platform"_qs;

        QTest::newRow("x.com") << u"https://x.com/home"_qs << u"twitter"_qs << twitter;
        QTest::newRow("twitter.com") << u"https://twitter.com/someone/status/1"_qs << u"twitter"_qs << twitter;
        // The URL rules ignore case, so an upper-case scheme and host still give twitter.
        QTest::newRow("upper case") << u"HTTPS://X.COM/Home"_qs << u"twitter"_qs << twitter;
        // Substring tests: a longer host ending in the same letter and domain counts too.
        QTest::newRow("host ending in x.com") << u"https://www.dropbox.com/home"_qs << u"twitter"_qs << twitter;
        QTest::newRow("linkedin") << u"https://www.linkedin.com/feed/"_qs << u"linkedin"_qs
                                  << u"💼 Detected LinkedIn platform"_qs;
        QTest::newRow("facebook") << u"https://www.facebook.com/"_qs << u"facebook"_qs
                                  << u"📘 Detected Facebook platform"_qs;
        QTest::newRow("instagram") << u"https://www.instagram.com/p/abc"_qs << u"instagram"_qs
                                   << u"📷 Detected Instagram platform"_qs;
        QTest::newRow("gmail host") << u"https://mail.google.com/mail/u/0/#inbox"_qs << u"gmail"_qs << gmail;
        QTest::newRow("gmail domain") << u"https://gmail.com"_qs << u"gmail"_qs << gmail;
        QTest::newRow("outlook.com") << u"https://outlook.com/owa"_qs << u"outlook"_qs << outlook;
        QTest::newRow("outlook consumer host") << u"https://outlook.live.com/mail/0/"_qs << u"outlook"_qs << outlook;
        QTest::newRow("office mail") << u"https://outlook.office.com/mail/inbox"_qs << u"outlook"_qs << outlook;
        // Only the outlook.office.com mail host counts as Outlook; another office.com host falls
        // through to the web fallback.
        QTest::newRow("office elsewhere") << u"https://www.office.com/launch/word"_qs << u"web"_qs << QString();
        QTest::newRow("yahoo mail") << u"https://www.yahoo.com/mail/"_qs << u"yahoo_mail"_qs
                                    << u"📧 Detected Yahoo Mail platform"_qs;
        // Only the /mail/ path on yahoo.com is Yahoo Mail; other paths on the same host give web.
        QTest::newRow("yahoo news") << u"https://www.yahoo.com/news/"_qs << u"web"_qs << QString();
        QTest::newRow("proton mail") << u"https://mail.proton.me/u/0/inbox"_qs << u"protonmail"_qs
                                     << u"📧 Detected ProtonMail platform"_qs;
        // Earlier rules win over later ones.
        QTest::newRow("linkedin link inside gmail") << u"https://mail.google.com/?q=linkedin.com"_qs
                                                    << u"linkedin"_qs << u"💼 Detected LinkedIn platform"_qs;
        // When no rule matches, the result is platform "web" with an empty message, and an empty
        // URL gets the same result.
        QTest::newRow("nothing") << u"https://example.org/"_qs << u"web"_qs << QString();
        QTest::newRow("empty") << QString() << u"web"_qs << QString();
    }
    void fromURL()
    {
        QFETCH(QString, url);
        QFETCH(QString, platform);
        QFETCH(QString, message);
        // The parentheses keep the comma inside the braced SiteMatch from splitting the QCOMPARE
        // macro's arguments.
        QCOMPARE(context::siteFromURL(url), (SiteMatch{platform, message}));
    }

    void fromWindowTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("message");

        const QString twitter = u"🐦 Detected Twitter/X from window title"_qs;
        QTest::newRow("Home / X") << u"Home / X — Mozilla Firefox"_qs << u"twitter"_qs << twitter;
        QTest::newRow("ends with space X") << u"Someone on X"_qs << u"twitter"_qs << twitter;
        QTest::newRow("X between spaces") << u"(3) Post on X - Chromium"_qs << u"twitter"_qs << twitter;
        QTest::newRow("slash x") << u"Notifications/X - Browser"_qs << u"twitter"_qs << twitter;
        QTest::newRow("twitter") << u"Twitter - Brave"_qs << u"twitter"_qs << twitter;
        // In these rows the title rules for X need the letter to stand alone, either after a space
        // or slash or between spaces; a word that only begins with X is not enough.
        QTest::newRow("x inside a word") << u"Xylophone Xtreme"_qs << u"web"_qs << QString();
        QTest::newRow("linkedin") << u"Feed | LinkedIn"_qs << u"linkedin"_qs << u"💼 Detected LinkedIn from window title"_qs;
        // The LinkedIn rule is tried before the Gmail rule, so a title that names both gives
        // linkedin.
        QTest::newRow("linkedin before gmail") << u"LinkedIn invitation - Gmail"_qs << u"linkedin"_qs
                                               << u"💼 Detected LinkedIn from window title"_qs;
        QTest::newRow("facebook") << u"Facebook"_qs << u"facebook"_qs << u"📘 Detected Facebook from window title"_qs;
        QTest::newRow("instagram") << u"Instagram"_qs << u"instagram"_qs << u"📷 Detected Instagram from window title"_qs;
        QTest::newRow("gmail") << u"Inbox (3) - someone@gmail.com - Gmail"_qs << u"gmail"_qs
                               << u"📧 Detected Gmail from window title"_qs;
        // The title rule accepts the words "Google Mail" as well as "Gmail".
        QTest::newRow("google mail") << u"Google Mail"_qs << u"gmail"_qs << u"📧 Detected Gmail from window title"_qs;
        QTest::newRow("outlook") << u"Mail - Someone - Outlook"_qs << u"outlook"_qs
                                 << u"📧 Detected Outlook from window title"_qs;
        QTest::newRow("yahoo mail") << u"Yahoo Mail"_qs << u"yahoo_mail"_qs << u"📧 Detected Yahoo Mail from window title"_qs;
        // No title rule exists for Proton Mail.
        QTest::newRow("proton mail") << u"Inbox | Proton Mail"_qs << u"web"_qs << QString();
        // A bare "Inbox" names no particular mail site, so it falls back to web.
        QTest::newRow("only Inbox") << u"Inbox"_qs << u"web"_qs << QString();
        QTest::newRow("empty") << QString() << u"web"_qs << QString();
    }
    void fromWindowTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, platform);
        QFETCH(QString, message);
        QCOMPARE(context::siteFromWindowTitle(title), (SiteMatch{platform, message}));
    }

    // Only three of these ids give true: the Safari, Chrome and Edge ids. The other browsers give
    // false.
    void addressReporting_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<bool>("reports");
        QTest::newRow("Safari") << u"com.apple.Safari"_qs << true;
        QTest::newRow("Chrome") << u"com.google.Chrome"_qs << true;
        QTest::newRow("Edge") << u"com.microsoft.edgemac"_qs << true;
        QTest::newRow("Firefox") << u"org.mozilla.firefox"_qs << false;
        QTest::newRow("Chromium") << u"org.chromium.Chromium"_qs << false;
        QTest::newRow("Brave") << u"com.brave.Browser"_qs << false;
        QTest::newRow("Opera") << u"com.operasoftware.Opera"_qs << false;
        // The id comparison is case-sensitive, so the Chrome id in lower case gives false.
        QTest::newRow("case differs") << u"com.google.chrome"_qs << false;
    }
    void addressReporting()
    {
        QFETCH(QString, appId);
        QFETCH(bool, reports);
        QCOMPARE(context::canReportAddress(appId), reports);
    }
};

// No application object is created; the functions under test take only strings.
QTEST_APPLESS_MAIN(TestSiteRules)
#include "tst_siterules.moc"
