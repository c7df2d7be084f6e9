#pragma once

#include <QString>

#include <variant>

namespace context {

// The frontmost application's context, as smart mode sees it.
struct AppContext
{
    struct Email
    {
        QString appName;
        bool operator==(const Email &) const = default;
    };
    struct SocialMedia
    {
        QString appName;
        bool operator==(const SocialMedia &) const = default;
    };
    // Both strings carry the platform name of the site the browser shows.
    struct Browser
    {
        QString platform;
        QString site;
        bool operator==(const Browser &) const = default;
    };
    struct General
    {
        QString appName;
        QString appId;
        bool operator==(const General &) const = default;
    };
    struct NoApplication
    {
        bool operator==(const NoApplication &) const = default;
    };

    using Value = std::variant<Email, SocialMedia, Browser, General, NoApplication>;
    Value value = NoApplication{};

    static AppContext email(QString appName) { return {Email{std::move(appName)}}; }
    static AppContext socialMedia(QString appName) { return {SocialMedia{std::move(appName)}}; }
    static AppContext browser(const QString &platform) { return {Browser{platform, platform}}; }
    static AppContext general(QString appName, QString appId)
    {
        return {General{std::move(appName), std::move(appId)}};
    }
    static AppContext noApplication() { return {NoApplication{}}; }

    bool operator==(const AppContext &) const = default;
};

// The reply style a context calls for.
enum class ContextType { Email, SocialMedia, General };

// Pure; no logging.
ContextType determineContextType(const AppContext &context);

// "email(Mail)", "browser(gmail, gmail)", "general(Notes, org.example.Notes)", ...: for
// diagnostics and test output.
QString describe(const AppContext &context);
QString describe(ContextType type);

} // namespace context
