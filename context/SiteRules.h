#pragma once

#include <QString>

// Names the web site a browser shows, from its address or from its window title.
// The result is a platform name: "twitter", "linkedin", "facebook", "instagram", "gmail",
// "outlook", "yahoo_mail", "protonmail" or "web".
namespace context {

inline const QString webPlatform = QStringLiteral("web");

// The rule that decided: the platform name, and the message to log on a match (empty when
// nothing matched and the platform is "web").
struct SiteMatch
{
    QString platform;
    QString message;

    bool operator==(const SiteMatch &) const = default;
};

// Plain substring tests on the lower-cased address, in a fixed order; the first match wins.
SiteMatch siteFromURL(const QString &url);

// Tests on the lower-cased window title, in a fixed order; the first match wins.
SiteMatch siteFromWindowTitle(const QString &title);

// The browsers whose page address can be asked for; every other browser goes by its title.
bool canReportAddress(const QString &appId);

} // namespace context
