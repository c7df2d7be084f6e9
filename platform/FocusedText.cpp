#include "platform/FocusedText.h"

namespace platform {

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
