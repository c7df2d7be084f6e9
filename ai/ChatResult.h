#pragma once

#include <QString>

#include <utility>

namespace ai {

// What one chat call produced. The text is what the user gets either way (an error text is typed
// into the field like a reply), but callers can tell the two apart without looking at a prefix: a
// genuine reply may itself begin with "Error: ".
struct ChatResult
{
    enum class Kind { Reply, Error };

    Kind kind = Kind::Error;
    // The reply trimmed of surrounding whitespace (possibly empty), or a text beginning "Error: ".
    QString text;

    bool isReply() const { return kind == Kind::Reply; }
    bool isError() const { return kind == Kind::Error; }

    static ChatResult reply(QString text) { return {Kind::Reply, std::move(text)}; }
    // The text becomes "Error: " followed by the description.
    static ChatResult error(const QString &description)
    {
        return {Kind::Error, QStringLiteral("Error: ") + description};
    }

    friend bool operator==(const ChatResult &, const ChatResult &) = default;
};

} // namespace ai
