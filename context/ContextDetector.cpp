#include "context/ContextDetector.h"

#include "context/AppLists.h"
#include "context/SiteRules.h"
#include "platform/Services.h"

namespace context {

using EventType = EventLogger::EventType;

ContextDetector::ContextDetector(const platform::Services &services, EventLogger *logger)
    : ContextDetector(services.windows, logger)
{
}

ContextDetector::ContextDetector(std::shared_ptr<platform::WindowInfo> windows, EventLogger *logger)
    : m_windows(std::move(windows))
    , m_logger(logger)
{
}

void ContextDetector::log(const QString &message, EventType type)
{
    if (m_sink)
        m_sink(message, type);
    else if (m_logger)
        m_logger->log(message, type);
}

AppContext ContextDetector::getSmartContext()
{
    const auto app = m_windows ? m_windows->frontmostApplication() : std::nullopt;
    if (!app) {
        log(u"⚠️ Could not detect frontmost application"_qs, EventType::Warning);
        return AppContext::noApplication();
    }
    const QString appId = app->appId.value_or(QString());
    const QString appName = app->localizedName.value_or(u"Unknown"_qs);
    log(u"🔍 Detecting context for: "_qs + appName + u" ("_qs + appId + u")"_qs);

    // Browsers first: a browser showing a mail site is a browser, never a mail application.
    if (isBrowser(appId)) {
        log(u"🌐 Browser detected, checking platform type..."_qs);
        const QString platform = getSimplePlatformType(appId);
        log(u"🎯 Platform detected: "_qs + platform);
        return AppContext::browser(platform);
    }
    if (isEmailApp(appId, appName)) {
        log(u"📧 Email app detected: "_qs + appName);
        return AppContext::email(appName);
    }
    if (isSocialMediaApp(appId, appName)) {
        log(u"🐦 Social media app detected: "_qs + appName);
        return AppContext::socialMedia(appName);
    }
    log(u"📱 General app detected: "_qs + appName);
    return AppContext::general(appName, appId);
}

QString ContextDetector::getSimplePlatformType(const QString &appId)
{
    log(u"🔍 Quick platform check for browser..."_qs);
    // An address decides on its own, even when it matches no rule.
    if (const auto url = getQuickURL(appId)) {
        log(u"🔗 Quick URL check: "_qs + *url);
        return detectPlatformFromURL(*url);
    }
    if (const auto title = getActiveWindowTitle()) {
        log(u"🪟 Window title check: "_qs + *title);
        return detectPlatformFromWindowTitle(*title);
    }
    log(u"🌐 No platform detected, using 'web'"_qs);
    return webPlatform;
}

std::optional<QString> ContextDetector::getQuickURL(const QString &appId)
{
    if (!canReportAddress(appId) || !m_windows)
        return std::nullopt;
    auto url = m_windows->browserAddress(appId);
    if (!url || url->isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> ContextDetector::getActiveWindowTitle()
{
    const auto app = m_windows ? m_windows->frontmostApplication() : std::nullopt;
    if (!app)
        return std::nullopt;
    log(u"🪟 Attempting to get window title for PID: "_qs + QString::number(app->processIdentifier));
    const auto title = m_windows->focusedWindowTitle();
    if (!title) {
        log(u"⚠️ Could not get window title via Accessibility API"_qs, EventType::Warning);
        return std::nullopt;
    }
    log(u"✅ Got window title: "_qs + title->text.value_or(u"nil"_qs));
    return title->text;
}

QString ContextDetector::detectPlatformFromURL(const QString &url)
{
    const SiteMatch match = siteFromURL(url);
    if (!match.message.isEmpty())
        log(match.message, EventType::Success);
    return match.platform;
}

QString ContextDetector::detectPlatformFromWindowTitle(const QString &title)
{
    const SiteMatch match = siteFromWindowTitle(title);
    if (!match.message.isEmpty())
        log(match.message, EventType::Success);
    return match.platform;
}

} // namespace context
