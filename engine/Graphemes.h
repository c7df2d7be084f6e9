#pragma once

#include <QStringView>

// Counting and cutting text by user-perceived characters (grapheme clusters), with a fast path
// for the letters people type most of the time.
namespace graphemes {

// Code units that are each a whole character whatever comes next, that no character can join
// from behind (no combining mark, joiner, regional indicator, pictograph, prepended mark or
// conjoining jamo among them), and that hold no whitespace but the space: printable ASCII, the
// Latin, Greek and Cyrillic letters and signs, kana and the common CJK ideographs. Between two
// of them there is always a boundary, and nothing before the first reaches past it.
constexpr bool isSimple(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x20 && u < 0x7f)
        return true;
    if (u >= 0xa1 && u <= 0x2ff)
        return u != 0xa9 && u != 0xad && u != 0xae; // ©, soft hyphen, ®
    return (u >= 0x370 && u <= 0x3ff) // Greek
        || (u >= 0x400 && u <= 0x482) || (u >= 0x48a && u <= 0x4ff) // Cyrillic, without its combining marks
        || (u >= 0x3041 && u <= 0x3096) || (u >= 0x30a1 && u <= 0x30fa) // hiragana, katakana
        || (u >= 0x4e00 && u <= 0x9fff); // CJK unified ideographs
}

qsizetype count(QStringView text);
// Where the last character of a non-empty text starts.
qsizetype lastStart(QStringView text);
// Where the last n characters start (0 when the text has n or fewer).
qsizetype startOfLast(QStringView text, qsizetype n);
// Whether a character boundary lies at position pos.
bool isBoundary(QStringView text, qsizetype pos);

} // namespace graphemes
