#include "context/AppContext.h"

#include "context/AppLists.h"

namespace context {

namespace {

template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

ContextType determineContextType(const AppContext &context)
{
    return std::visit(
        Overloaded{
            [](const AppContext::Email &) { return ContextType::Email; },
            [](const AppContext::SocialMedia &) { return ContextType::SocialMedia; },
            [](const AppContext::Browser &b) {
                if (mailPlatforms().contains(b.platform))
                    return ContextType::Email;
                if (socialPlatforms().contains(b.platform))
                    return ContextType::SocialMedia;
                return ContextType::General;
            },
            // Case-sensitive on purpose: an identifier with "Mail" only capitalised stays general.
            [](const AppContext::General &g) {
                if (g.appId.contains(u"mail") || g.appId.contains(u"outlook"))
                    return ContextType::Email;
                if (g.appId.contains(u"twitter") || g.appId.contains(u"linkedin"))
                    return ContextType::SocialMedia;
                return ContextType::General;
            },
            [](const AppContext::NoApplication &) { return ContextType::General; },
        },
        context.value);
}

QString describe(const AppContext &context)
{
    return std::visit(
        Overloaded{
            [](const AppContext::Email &e) { return u"email(%1)"_qs.arg(e.appName); },
            [](const AppContext::SocialMedia &s) { return u"socialMedia(%1)"_qs.arg(s.appName); },
            [](const AppContext::Browser &b) { return u"browser(%1, %2)"_qs.arg(b.platform, b.site); },
            [](const AppContext::General &g) { return u"general(%1, %2)"_qs.arg(g.appName, g.appId); },
            [](const AppContext::NoApplication &) { return u"noApplication"_qs; },
        },
        context.value);
}

QString describe(ContextType type)
{
    switch (type) {
    case ContextType::Email:
        return u"email"_qs;
    case ContextType::SocialMedia:
        return u"socialMedia"_qs;
    case ContextType::General:
        break;
    }
    return u"general"_qs;
}

} // namespace context
