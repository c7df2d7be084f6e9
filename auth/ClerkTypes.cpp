#include "auth/ClerkTypes.h"

#include <QJsonArray>

namespace auth {

namespace {

QString text(const QJsonObject &json, QLatin1StringView key)
{
    return json.value(key).toString();
}

QStringList texts(const QJsonObject &json, QLatin1StringView key)
{
    QStringList list;
    for (const auto &item : json.value(key).toArray())
        list << item.toString();
    return list;
}

} // namespace

EmailAddress EmailAddress::fromJson(const QJsonObject &json)
{
    return {text(json, QLatin1StringView("id")), text(json, QLatin1StringView("email_address"))};
}

QVariantMap EmailAddress::toVariant() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("emailAddress"), emailAddress}};
}

QString User::displayText() const
{
    return emailAddresses.isEmpty() ? id : emailAddresses.first().emailAddress;
}

User User::fromJson(const QJsonObject &json)
{
    User user;
    user.id = text(json, QLatin1StringView("id"));
    for (const auto &item : json.value(QLatin1StringView("email_addresses")).toArray())
        user.emailAddresses << EmailAddress::fromJson(item.toObject());
    user.primaryEmailAddressId = text(json, QLatin1StringView("primary_email_address_id"));
    user.firstName = text(json, QLatin1StringView("first_name"));
    user.lastName = text(json, QLatin1StringView("last_name"));
    return user;
}

QVariantMap User::toVariant() const
{
    QVariantList addresses;
    for (const auto &address : emailAddresses)
        addresses << address.toVariant();
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("emailAddresses"), addresses},
        {QStringLiteral("primaryEmailAddressId"), primaryEmailAddressId},
        {QStringLiteral("firstName"), firstName},
        {QStringLiteral("lastName"), lastName},
        {QStringLiteral("displayText"), displayText()},
    };
}

Session Session::fromJson(const QJsonObject &json)
{
    Session session;
    session.id = text(json, QLatin1StringView("id"));
    session.status = text(json, QLatin1StringView("status"));
    const auto user = json.value(QLatin1StringView("user"));
    if (user.isObject())
        session.user = User::fromJson(user.toObject());
    return session;
}

QVariantMap Session::toVariant() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("status"), status},
        {QStringLiteral("user"), user ? QVariant(user->toVariant()) : QVariant()},
    };
}

std::optional<Session> Client::currentSession() const
{
    if (lastActiveSessionId.isEmpty())
        return std::nullopt;
    for (const auto &session : sessions) {
        if (session.id == lastActiveSessionId)
            return session.status == QLatin1String("active") ? std::optional(session) : std::nullopt;
    }
    return std::nullopt;
}

Client Client::fromJson(const QJsonObject &json)
{
    Client client;
    client.id = text(json, QLatin1StringView("id"));
    client.lastActiveSessionId = text(json, QLatin1StringView("last_active_session_id"));
    for (const auto &item : json.value(QLatin1StringView("sessions")).toArray())
        client.sessions << Session::fromJson(item.toObject());
    return client;
}

SignIn SignIn::fromJson(const QJsonObject &json)
{
    return {text(json, QLatin1StringView("id")), text(json, QLatin1StringView("status")),
            text(json, QLatin1StringView("identifier")), text(json, QLatin1StringView("created_session_id"))};
}

SignUp SignUp::fromJson(const QJsonObject &json)
{
    SignUp signUp;
    signUp.id = text(json, QLatin1StringView("id"));
    signUp.status = text(json, QLatin1StringView("status"));
    signUp.emailAddress = text(json, QLatin1StringView("email_address"));
    signUp.missingFields = texts(json, QLatin1StringView("missing_fields"));
    signUp.unverifiedFields = texts(json, QLatin1StringView("unverified_fields"));
    const auto verification = json.value(QLatin1StringView("verifications")).toObject()
                                  .value(QLatin1StringView("email_address")).toObject();
    signUp.emailVerificationStatus = text(verification, QLatin1StringView("status"));
    signUp.emailVerificationStrategy = text(verification, QLatin1StringView("strategy"));
    signUp.createdSessionId = text(json, QLatin1StringView("created_session_id"));
    signUp.createdUserId = text(json, QLatin1StringView("created_user_id"));
    return signUp;
}

} // namespace auth
