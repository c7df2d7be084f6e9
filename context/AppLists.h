#pragma once

#include <QString>
#include <QStringList>

// Which applications count as browsers, mail applications and social-media applications.
// Bundle identifiers are compared exactly and case-sensitively; name words are looked for in
// the lower-cased application name.
namespace context {

const QStringList &browserBundleIds();
const QStringList &mailAppBundleIds();
const QStringList &mailAppNameWords();
const QStringList &socialMediaAppBundleIds();
const QStringList &socialMediaAppNameWords();
// Platform names that stand for a mail site and for a social site.
const QStringList &mailPlatforms();
const QStringList &socialPlatforms();

bool isBrowser(const QString &bundleId);
bool isEmailApp(const QString &bundleId, const QString &appName);
bool isSocialMediaApp(const QString &bundleId, const QString &appName);

} // namespace context
