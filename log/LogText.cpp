#include "log/LogText.h"

#include <QTextBoundaryFinder>

LogText::LogText(const QString &text)
{
    if (!text.isEmpty())
        m_pieces.append({text, false, {}, {}});
}

LogText::LogText(Private piece)
{
    m_pieces.append({std::move(piece.text), true, std::move(piece.before), std::move(piece.after)});
}

QString LogText::windowText() const
{
    QString line;
    for (const Piece &piece : m_pieces)
        line += piece.before + piece.text + piece.after;
    return line;
}

QString LogText::consoleText(Console console) const
{
    if (console == Console::Terminal)
        return windowText();
    QString line;
    for (const Piece &piece : m_pieces)
        line += piece.isPrivate ? lengthNotice(piece.text) : piece.text;
    return line;
}

bool LogText::hasPrivatePart() const
{
    for (const Piece &piece : m_pieces)
        if (piece.isPrivate)
            return true;
    return false;
}

QString LogText::lengthNotice(const QString &text)
{
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        ++count;
    return u'(' + QString::number(count) + (count == 1 ? QStringLiteral(" character)") : QStringLiteral(" characters)"));
}

LogText &LogText::operator+=(const LogText &other)
{
    for (const Piece &piece : other.m_pieces) {
        // Neighbouring public pieces become one.
        if (!piece.isPrivate && !m_pieces.isEmpty() && !m_pieces.last().isPrivate)
            m_pieces.last().text += piece.text;
        else
            m_pieces.append(piece);
    }
    return *this;
}
