#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace auth {

// What a Clerk publishable key says: the kind of instance and the host of its Frontend API.
// The key is "pk_test_" or "pk_live_" followed by the base64 of "<host>$".
struct PublishableKey
{
    enum class InstanceType { Development, Production };

    InstanceType instanceType = InstanceType::Development;
    QString frontendApi; // host, optionally with ":port"

    // https://<host>, or http://<host> when the host is a loopback address (local stand-ins).
    QUrl frontendApiUrl() const;
};

// Parses a key the way Clerk's SDKs do (prefix, forgiving base64 of the third "_" segment, a
// trailing "$"), and also refuses a decoded host that could not be a host name, so a key can
// never steer requests to an unexpected path or user-info part of an address.
std::optional<PublishableKey> parsePublishableKey(const QString &key);

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const QString &host);

} // namespace auth
