#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace auth {

// The parts of the Frontend API's objects the application reads. Unknown fields are ignored.

struct EmailAddress
{
    QString id;
    QString emailAddress;

    static EmailAddress fromJson(const QJsonObject &json);
    QVariantMap toVariant() const;
    bool operator==(const EmailAddress &) const = default;
};

struct User
{
    QString id;
    QList<EmailAddress> emailAddresses;
    QString primaryEmailAddressId;
    QString firstName;
    QString lastName;

    // The first email address, or the identifier when the user has none.
    QString displayText() const;

    static User fromJson(const QJsonObject &json);
    QVariantMap toVariant() const;
    bool operator==(const User &) const = default;
};

struct Session
{
    QString id;
    QString status; // "active", "ended", "removed", ...
    std::optional<User> user;

    static Session fromJson(const QJsonObject &json);
    QVariantMap toVariant() const;
    bool operator==(const Session &) const = default;
};

struct Client
{
    QString id;
    QString lastActiveSessionId;
    QList<Session> sessions;

    // The last active session, when it is still active.
    std::optional<Session> currentSession() const;

    static Client fromJson(const QJsonObject &json);
};

struct SignIn
{
    QString id;
    QString status; // "complete", "needs_first_factor", ...
    QString identifier;
    QString createdSessionId;

    static SignIn fromJson(const QJsonObject &json);
};

struct SignUp
{
    QString id;
    QString status; // "missing_requirements", "complete", "abandoned"
    QString emailAddress;
    QStringList missingFields;
    QStringList unverifiedFields;
    QString emailVerificationStatus;   // "unverified", "verified", ... ; empty before preparation
    QString emailVerificationStrategy; // "email_code", ...
    QString createdSessionId;
    QString createdUserId;

    static SignUp fromJson(const QJsonObject &json);
};

} // namespace auth
