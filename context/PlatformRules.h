#pragma once

#include <QString>

// Names the web site a browser shows, from its address or from its window title.
// The result is a platform name: "twitter", "linkedin", "facebook", "instagram", "gmail",
// "outlook", "yahoo_mail", "protonmail" or "web".
namespace context {

inline const QString webPlatform = QStringLiteral("web");

// The rule that decided: the platform name, and the message to log on a match (empty when
// nothing matched and the platform is "web").
struct PlatformMatch
{
    QString platform;
    QString message;

    bool operator==(const PlatformMatch &) const = default;
};

// Plain substring tests on the lower-cased address, in a fixed order; the first match wins.
PlatformMatch platformFromURL(const QString &url);

// Tests on the lower-cased window title, in a fixed order; the first match wins.
PlatformMatch platformFromWindowTitle(const QString &title);

// The browsers whose page address can be asked for; every other browser goes by its title.
bool canReportAddress(const QString &bundleId);

} // namespace context
