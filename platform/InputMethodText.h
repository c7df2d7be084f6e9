#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace platform {

// What became of a reply handed to the input method.
struct InputMethodReplacement
{
    enum Outcome {
        Confirmed,   // the field's next text held the reply
        Unconfirmed, // deleted and committed, but the field never reported the reply back
        Committed,   // the field reports no text: the typed characters were erased, the reply committed
        NoField,     // no field of the input method has the keyboard focus; nothing was changed
        Refused,     // the field does not hold what was typed (or is a password field); nothing was changed
    };
    Outcome outcome = NoField;
    int deleted = 0;  // characters (code points) removed from the field
    QString reason;   // for the log, when nothing was changed
};

// Replacing the focused field's text through the input method that serves it: no clipboard and
// no synthetic shortcuts, the field's own text is deleted around the cursor and the reply
// committed in its place.
class InputMethodText
{
public:
    virtual ~InputMethodText() = default;

    // Whether a field served by the input method has the keyboard focus now.
    virtual bool hasField() const = 0;
    // Replaces all the text the field reports (the current paragraph, for most toolkits) with
    // the reply. `keyword` is the trigger just typed: the field must end with it before the
    // cursor, or nothing is changed. `typedLength` is how many characters were typed since the
    // buffer last emptied, the ones erased in a field that reports no text.
    virtual QCoro::Task<InputMethodReplacement> replaceFieldText(QString reply, QString keyword, int typedLength) = 0;
};

} // namespace platform
