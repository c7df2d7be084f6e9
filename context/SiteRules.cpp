#include "context/SiteRules.h"

#include <array>
#include <initializer_list>

namespace context {

namespace {

struct UrlRule
{
    std::initializer_list<const char16_t *> fragments;
    const char16_t *platform;
    const char16_t *message;
};

// Each domain carries its top-level domain, so a longer host name or a path containing the
// same text also matches: these are substring tests, in this order.
const std::array<UrlRule, 8> urlRules = {{
    {{u"x.com", u"twitter.com"}, u"twitter", u"🐦 Detected Twitter/X platform"},
    {{u"linkedin.com"}, u"linkedin", u"💼 Detected LinkedIn platform"},
    {{u"facebook.com"}, u"facebook", u"📘 Detected Facebook platform"},
    {{u"instagram.com"}, u"instagram", u"📷 Detected Instagram platform"},
    {{u"gmail.com", u"mail.google.com"}, u"gmail", u"📧 Detected Gmail platform"},
    {{u"outlook.com", u"outlook.live.com", u"office.com/mail"}, u"outlook", u"📧 Detected Outlook platform"},
    {{u"yahoo.com/mail"}, u"yahoo_mail", u"📧 Detected Yahoo Mail platform"},
    {{u"proton.me"}, u"protonmail", u"📧 Detected ProtonMail platform"},
}};

bool containsAny(const QString &text, std::initializer_list<const char16_t *> fragments)
{
    for (const char16_t *fragment : fragments) {
        if (text.contains(QStringView(fragment)))
            return true;
    }
    return false;
}

SiteMatch match(const char16_t *platform, const char16_t *message)
{
    return {QString::fromUtf16(platform), QString::fromUtf16(message)};
}

} // namespace

SiteMatch siteFromURL(const QString &url)
{
    const QString lower = url.toLower();
    for (const UrlRule &rule : urlRules) {
        if (containsAny(lower, rule.fragments))
            return match(rule.platform, rule.message);
    }
    return {webPlatform, {}};
}

SiteMatch siteFromWindowTitle(const QString &title)
{
    const QString lower = title.toLower();
    // "Home / X", "Post on X", "(3) X": the site's one-letter name needs these shapes.
    if (lower.contains(u"twitter") || lower.contains(u" x ") || lower.contains(u"/ x")
        || lower.contains(u"/x") || lower.endsWith(u" x"))
        return match(u"twitter", u"🐦 Detected Twitter/X from window title");
    if (lower.contains(u"linkedin"))
        return match(u"linkedin", u"💼 Detected LinkedIn from window title");
    if (lower.contains(u"facebook"))
        return match(u"facebook", u"📘 Detected Facebook from window title");
    if (lower.contains(u"instagram"))
        return match(u"instagram", u"📷 Detected Instagram from window title");
    if (lower.contains(u"gmail") || lower.contains(u"google mail"))
        return match(u"gmail", u"📧 Detected Gmail from window title");
    if (lower.contains(u"outlook"))
        return match(u"outlook", u"📧 Detected Outlook from window title");
    if (lower.contains(u"yahoo mail"))
        return match(u"yahoo_mail", u"📧 Detected Yahoo Mail from window title");
    return {webPlatform, {}};
}

bool canReportAddress(const QString &appId)
{
    return appId == u"com.apple.Safari" || appId == u"com.google.Chrome"
        || appId == u"com.microsoft.edgemac";
}

} // namespace context
