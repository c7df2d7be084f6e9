// Publishable keys come from the build configuration, but the decoder must hold for any text:
// it is compared with an independent, deliberately plain reading of the same key.
#include "auth/PublishableKey.h"

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The browser's forgiving base64, bit by bit.
std::optional<std::string> forgivingDecode(const std::u16string &text)
{
    std::string data;
    for (char16_t c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
            continue;
        if (c > 0x7f)
            return std::nullopt;
        data.push_back(char(c));
    }
    if (data.size() % 4 == 0) {
        for (int i = 0; i < 2 && !data.empty() && data.back() == '='; ++i)
            data.pop_back();
    }
    if (data.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : data) {
        const int value = base64Value(c);
        if (value < 0)
            return std::nullopt;
        buffer = (buffer << 6) | unsigned(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xff));
        }
    }
    return out;
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// host name labels or a bracketed IPv6 literal, then an optional port 1..65535
bool isHostAndPort(const std::string &text)
{
    size_t i = 0;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close == 1)
            return false;
        // the C library's reading of an IPv6 address
        in6_addr address;
        if (inet_pton(AF_INET6, text.substr(1, close - 1).c_str(), &address) != 1)
            return false;
        i = close + 1;
    } else {
        // dot-separated labels of letters, digits and inner hyphens, 63 characters at most each
        bool labelStart = true;
        char previous = 0;
        size_t labelLength = 0;
        for (; i < text.size() && text[i] != ':'; ++i) {
            const char c = text[i];
            if (c == '.') {
                if (labelStart || previous == '-')
                    return false;
                labelStart = true;
                labelLength = 0;
            } else if (isAlnum(c) || (c == '-' && !labelStart)) {
                labelStart = false;
                if (++labelLength > 63)
                    return false;
            } else {
                return false;
            }
            previous = c;
        }
        if (labelStart || previous == '-')
            return false;
    }
    if (i == text.size())
        return true;
    if (text[i] != ':')
        return false;
    const std::string port = text.substr(i + 1);
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port)
        if (c < '0' || c > '9')
            return false;
    const long number = std::strtol(port.c_str(), nullptr, 10);
    return number >= 1 && number <= 65535;
}

std::optional<std::string> expectedHost(const std::u16string &key)
{
    const std::u16string live = u"pk_live_", test = u"pk_test_";
    if (key.compare(0, live.size(), live) != 0 && key.compare(0, test.size(), test) != 0)
        return std::nullopt;
    std::u16string encoded = key.substr(live.size());
    encoded = encoded.substr(0, encoded.find(u'_'));
    const auto decoded = forgivingDecode(encoded);
    if (!decoded || decoded->empty() || decoded->back() != '$')
        return std::nullopt;
    const std::string host = decoded->substr(0, decoded->size() - 1);
    for (char c : host)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return std::nullopt;
    if (!isHostAndPort(host))
        return std::nullopt;
    return host;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString key = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::u16string utf16(reinterpret_cast<const char16_t *>(key.utf16()), size_t(key.size()));

    const auto parsed = auth::parsePublishableKey(key);
    const auto expected = expectedHost(utf16);
    if (parsed.has_value() != expected.has_value())
        std::abort();
    if (!parsed)
        return 0;
    if (parsed->frontendApi.toStdString() != *expected)
        std::abort();
    // What the key yields is always an address of its own host, without path or user info.
    const QUrl url = parsed->frontendApiUrl();
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || !url.userInfo().isEmpty())
        std::abort();
    return 0;
}
