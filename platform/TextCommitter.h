#pragma once

#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

namespace platform {

// What became of a reply handed to the input method.
struct CommitResult
{
    enum Outcome {
        Confirmed,   // the request was deleted, the reply committed, and the field's next report held it
        Unconfirmed, // deleted and committed, but the field never reported the reply back
        Committed,   // the field reports no text: the typed characters were erased, the reply committed
        NoField,     // no field the input method serves has the keyboard focus; nothing was changed
        Refused,     // the field does not hold what was typed (or is a password field); nothing was changed
    };
    Outcome outcome = NoField;
    int deleted = 0; // code points removed from the field
    QString reason;  // for the log, when nothing was changed
};

// A backend that puts text into the focused field itself rather than through keys and the
// clipboard: an input method, which can delete text around the caret and commit new text.
// Carries out ReplacementMethod::InputMethodCommit.
class TextCommitter
{
public:
    virtual ~TextCommitter() = default;
    // Whether the input method serves the focused fields of this window now. Answers from state
    // it already holds; never waits.
    virtual bool servesWindow(quint64 window) const = 0;
    // Replaces the request (the text typed since the buffer was emptied, keyword included, as
    // the typed buffer holds it) where the focused field's reported text before the caret ends
    // with it, once that text ends with `keyword`, the trigger just typed; the rest of the field
    // stays. Where the text before the caret does not end with the request, or the request is
    // empty (not known exactly), nothing is changed. A field that reports no text gets `erase`
    // code points deleted before the caret and the text committed there; with `erase` < 0 (what
    // was typed is not known exactly) nothing is changed.
    virtual QCoro::Task<CommitResult> replaceFieldText(QString text, QString keyword, QString request, int erase) = 0;
};

} // namespace platform
