#include "engine/Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace graphemes {

namespace {
bool allSimple(QStringView text)
{
    return std::all_of(text.begin(), text.end(), isSimple);
}
} // namespace

qsizetype count(QStringView text)
{
    if (allSimple(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

qsizetype lastStart(QStringView text)
{
    return startOfLast(text, 1);
}

qsizetype startOfLast(QStringView text, qsizetype n)
{
    if (n <= 0)
        return text.size();
    if (text.size() <= n && allSimple(text))
        return 0;
    // The last n units and the one before them are plain ASCII: the cut is n units back.
    if (text.size() > n && allSimple(text.last(n + 1)))
        return text.size() - n;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype i = 0; i < n && position > 0; ++i)
        position = finder.toPreviousBoundary();
    return std::max<qsizetype>(position, 0);
}

bool isBoundary(QStringView text, qsizetype pos)
{
    if (pos <= 0 || pos >= text.size())
        return true;
    if (isSimple(text[pos - 1]) && isSimple(text[pos]))
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(pos);
    return finder.isAtBoundary();
}

} // namespace graphemes
