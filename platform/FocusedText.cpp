#include "platform/FocusedText.h"

namespace platform {

int codePointCount(QStringView text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return count;
}

// Cut in place rather than through QString::fromUcs4, which drops a leading U+FEFF.
QString firstCodePoints(const QString &text, int count)
{
    qsizetype end = 0;
    for (int taken = 0; taken < count && end < text.size(); ++taken) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

namespace {

// The code point that ends at `end` (exclusive) and the index where it starts.
std::pair<char32_t, qsizetype> codePointBefore(QStringView text, qsizetype end)
{
    const QChar last = text[end - 1];
    if (last.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return {QChar::surrogateToUcs4(text[end - 2], last), end - 2};
    return {last.unicode(), end - 1};
}

// Whitespace the typed buffer drops (all of it but the plain space).
bool droppedByBuffer(char32_t c)
{
    return c != U' ' && QChar::isSpace(c);
}

} // namespace

std::optional<qsizetype> requestStartIn(QStringView before, QStringView request)
{
    qsizetype field = before.size();
    qsizetype typed = request.size();
    while (typed > 0) {
        if (field == 0)
            return std::nullopt;
        const auto [fieldChar, fieldStart] = codePointBefore(before, field);
        if (droppedByBuffer(fieldChar)) {
            field = fieldStart;
            continue;
        }
        const auto [typedChar, typedStart] = codePointBefore(request, typed);
        if (fieldChar != typedChar)
            return std::nullopt;
        field = fieldStart;
        typed = typedStart;
    }
    return field;
}

} // namespace platform
