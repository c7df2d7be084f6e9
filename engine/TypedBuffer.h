#pragma once

#include <QLatin1StringView>
#include <QString>

// The characters typed since the last clearing key, counted in user-perceived characters.
// Holds no whitespace but the plain space.
class TypedBuffer
{
public:
    static constexpr qsizetype capacity = 200;
    static constexpr qsizetype keptAfterTrim = 100;

    // Appends the typed characters one by one, dropping every whitespace character except U+0020.
    void append(QStringView characters);
    // Removes the last character, if any.
    void removeLast();
    void clear();

    const QString &text() const { return m_text; }
    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_text.isEmpty(); }

    // Whether the lower-cased buffer ends with the given lower-case ASCII word as whole characters.
    bool endsWithWord(QLatin1StringView word) const;
    // The text before the last n characters.
    QString textBeforeLast(qsizetype n) const;
    // Over capacity, keeps only the last keptAfterTrim characters; says whether it trimmed.
    bool trimIfOverflowing();

private:
    void appendAccepted(QStringView accepted);

    QString m_text;
    qsizetype m_count = 0;
};
