#pragma once

#include <QStringView>

// Counting and cutting text by user-perceived characters (grapheme clusters), with a fast path
// for plain ASCII, which is what people type most of the time.
namespace graphemes {

// Printable ASCII: each such code unit is a whole character, and no character can reach
// across it backwards.
constexpr bool isSimple(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() < 0x7f;
}

qsizetype count(QStringView text);
// Where the last character of a non-empty text starts.
qsizetype lastStart(QStringView text);
// Where the last n characters start (0 when the text has n or fewer).
qsizetype startOfLast(QStringView text, qsizetype n);
// Whether a character boundary lies at position pos.
bool isBoundary(QStringView text, qsizetype pos);

} // namespace graphemes
