#include "auth/PublishableKey.h"

#include <QByteArray>
#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>

namespace auth {

namespace {

const QString livePrefix = QStringLiteral("pk_live_");
const QString testPrefix = QStringLiteral("pk_test_");

// The browser's forgiving base64 decoding (what Clerk's SDKs use): ASCII whitespace is ignored,
// padding is optional but must be right when present.
std::optional<QByteArray> forgivingBase64Decode(const QString &text)
{
    QByteArray data;
    data.reserve(text.size());
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r')
            continue;
        if (c.unicode() > 0x7f)
            return std::nullopt;
        data.append(char(c.unicode()));
    }
    if (data.size() % 4 == 0 && data.endsWith('=')) {
        data.chop(1);
        if (data.endsWith('='))
            data.chop(1);
    }
    if (data.size() % 4 == 1)
        return std::nullopt;
    for (const char c : std::as_const(data)) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/';
        if (!ok)
            return std::nullopt;
    }
    while (data.size() % 4 != 0)
        data.append('=');
    auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// host name or IPv4 address, or a bracketed IPv6 address, with an optional port. Anchored at
// both ends of the whole text: a plain "$" would also match before a final line feed.
bool isHostAndPort(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*|\[[0-9A-Fa-f:.]+\])(?::[0-9]{1,5})?)")));
    return pattern.match(text).hasMatch();
}

// Only printable ASCII may come out of a key: no control characters, nothing past 0x7e.
bool isPrintableAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

QString hostPart(const QString &hostAndPort)
{
    if (hostAndPort.startsWith(u'['))
        return hostAndPort.mid(1, hostAndPort.indexOf(u']') - 1);
    const qsizetype colon = hostAndPort.lastIndexOf(u':');
    return colon < 0 ? hostAndPort : hostAndPort.left(colon);
}

} // namespace

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl PublishableKey::frontendApiUrl() const
{
    const bool loopback = isLoopbackHost(hostPart(frontendApi));
    return QUrl((loopback ? QStringLiteral("http://") : QStringLiteral("https://")) + frontendApi);
}

std::optional<PublishableKey> parsePublishableKey(const QString &key)
{
    PublishableKey parsed;
    if (key.startsWith(livePrefix))
        parsed.instanceType = PublishableKey::InstanceType::Production;
    else if (key.startsWith(testPrefix))
        parsed.instanceType = PublishableKey::InstanceType::Development;
    else
        return std::nullopt;

    // Like key.split('_')[2]: the text after the prefix, up to the next underscore.
    const QString encoded = key.mid(livePrefix.size()).section(u'_', 0, 0);
    const auto decoded = forgivingBase64Decode(encoded);
    if (!decoded || !decoded->endsWith('$') || !isPrintableAscii(*decoded))
        return std::nullopt;

    parsed.frontendApi = QString::fromLatin1(decoded->chopped(1));
    if (!isHostAndPort(parsed.frontendApi))
        return std::nullopt;
    const qsizetype colon = parsed.frontendApi.lastIndexOf(u':');
    if (colon > 0 && !parsed.frontendApi.endsWith(u']')) {
        bool ok = false;
        const int port = parsed.frontendApi.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return std::nullopt;
    }
    // Brackets hold an IPv6 address, and nothing else ("[:61]" has the right characters only).
    if (parsed.frontendApi.startsWith(u'[')
        && QHostAddress(hostPart(parsed.frontendApi)).protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    // Whatever passed must make an address of that host and nothing more.
    const QUrl url = parsed.frontendApiUrl();
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty())
        return std::nullopt;
    return parsed;
}

} // namespace auth
