#include "context/AppLists.h"

namespace context {

const QStringList &browserAppIds()
{
    static const QStringList ids = {
        u"com.apple.Safari"_qs,        u"com.google.Chrome"_qs,       u"org.mozilla.firefox"_qs,
        u"com.microsoft.edgemac"_qs,   u"com.operasoftware.Opera"_qs, u"org.chromium.Chromium"_qs,
        u"com.brave.Browser"_qs,
    };
    return ids;
}

const QStringList &mailAppAppIds()
{
    static const QStringList ids = {
        u"com.apple.mail"_qs,          u"com.microsoft.Outlook"_qs,      u"com.freron.MailMate"_qs,
        u"com.postbox-inc.postboxexpress"_qs, u"com.readdle.smartemail-Mac"_qs, u"com.mozilla.thunderbird"_qs,
    };
    return ids;
}

const QStringList &mailAppNameWords()
{
    static const QStringList words = {u"mail"_qs, u"outlook"_qs, u"thunderbird"_qs, u"mailmate"_qs, u"postbox"_qs};
    return words;
}

const QStringList &socialMediaAppAppIds()
{
    static const QStringList ids = {
        u"com.twitter.twitter-mac"_qs, u"com.linkedin.LinkedIn"_qs,
        u"com.facebook.Facebook"_qs,   u"com.instagram.Instagram"_qs,
    };
    return ids;
}

const QStringList &socialMediaAppNameWords()
{
    static const QStringList words = {u"twitter"_qs, u"linkedin"_qs, u"facebook"_qs,
                                      u"instagram"_qs, u"tweetbot"_qs, u"twitterrific"_qs};
    return words;
}

const QStringList &mailPlatforms()
{
    static const QStringList names = {u"gmail"_qs, u"outlook"_qs, u"yahoo_mail"_qs, u"protonmail"_qs};
    return names;
}

const QStringList &socialPlatforms()
{
    static const QStringList names = {u"twitter"_qs, u"linkedin"_qs, u"facebook"_qs, u"instagram"_qs};
    return names;
}

namespace {

bool nameContainsAny(const QString &appName, const QStringList &words)
{
    const QString lower = appName.toLower();
    for (const QString &word : words) {
        if (lower.contains(word))
            return true;
    }
    return false;
}

} // namespace

bool isBrowser(const QString &appId)
{
    return browserAppIds().contains(appId);
}

bool isEmailApp(const QString &appId, const QString &appName)
{
    return mailAppAppIds().contains(appId) || nameContainsAny(appName, mailAppNameWords());
}

bool isSocialMediaApp(const QString &appId, const QString &appName)
{
    return socialMediaAppAppIds().contains(appId) || nameContainsAny(appName, socialMediaAppNameWords());
}

} // namespace context
