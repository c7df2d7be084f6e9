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

    // Code points appended since the buffer was made, never reset: a run compares it with its
    // value at the trigger to tell whether the user went on typing.
    quint64 appendedCount() const { return m_appended; }
    // Records a key that edits or moves the caret in ways the buffer cannot follow (arrows,
    // Home/End, word or line deletions). Until the buffer is emptied, its text is no longer
    // exactly what stands before the caret.
    void markEdited() { m_edited = true; }
    // Whether the text is exactly what was typed before the caret since the buffer was emptied.
    bool isExact() const { return !m_edited; }
    // The number of code points of the text: the BackSpaces that erase it in a terminal.
    qsizetype codePointCount() const;

private:
    void appendAccepted(QStringView accepted);

    QString m_text;
    qsizetype m_count = 0;
    quint64 m_appended = 0;
    bool m_edited = false;
};
