#pragma once

#include <QList>
#include <QString>

#include <utility>

// One activity-log line made of pieces, some of them private: the user's typed text, a field's
// text, text read from the screen or a reply. The window shows every piece. The console line,
// which a desktop session keeps on disk (the journal, ~/.xsession-errors), shows a private piece
// only on a terminal; elsewhere the piece is replaced by its length, "(23 characters)".
//
// Built by concatenation: QStringLiteral("Input: ") + LogText::Private{input, u"'"_qs, u"'"_qs}.
class LogText
{
public:
    // A private piece. `before` and `after` frame it in the window ("'" ... "'") and go with it
    // on the console.
    struct Private
    {
        QString text;
        QString before = {};
        QString after = {};
    };

    // Where the console line goes.
    enum class Console { Terminal, Kept };

    LogText() = default;
    LogText(const QString &text); // NOLINT: a plain line is a log text
    LogText(Private piece); // NOLINT

    // Every piece as it is: the window's line.
    QString windowText() const;
    // The console's line: private pieces as "(N characters)" unless it goes to a terminal.
    QString consoleText(Console console) const;
    bool hasPrivatePart() const;

    // "(N characters)", N counting user-perceived characters.
    static QString lengthNotice(const QString &text);

    LogText &operator+=(const LogText &other);
    friend LogText operator+(LogText left, const LogText &right) { return left += right; }
    friend LogText operator+(LogText left, const QString &right) { return left += LogText(right); }
    friend LogText operator+(const QString &left, const LogText &right) { return LogText(left) += right; }
    friend LogText operator+(const QString &left, Private right) { return LogText(left) += LogText(std::move(right)); }
    friend LogText operator+(Private left, const QString &right) { return LogText(std::move(left)) += LogText(right); }

private:
    struct Piece
    {
        QString text;
        bool isPrivate = false;
        QString before;
        QString after;
    };
    QList<Piece> m_pieces;
};
