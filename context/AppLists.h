#pragma once

#include <QString>
#include <QStringList>

// Which applications count as browsers, mail applications and social-media applications.
// App ids are compared exactly and case-sensitively; name words are looked for in
// the lower-cased application name.
namespace context {

const QStringList &browserAppIds();
const QStringList &mailAppAppIds();
const QStringList &mailAppNameWords();
const QStringList &socialMediaAppAppIds();
const QStringList &socialMediaAppNameWords();
// Platform names that stand for a mail site and for a social site.
const QStringList &mailPlatforms();
const QStringList &socialPlatforms();

bool isBrowser(const QString &appId);
bool isEmailApp(const QString &appId, const QString &appName);
bool isSocialMediaApp(const QString &appId, const QString &appName);

} // namespace context
