#pragma once

#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

namespace platform {

// A backend that puts text into the focused field itself rather than through keys and the
// clipboard: an input method, which can delete text around the caret and commit new text.
// Carries out ReplacementMethod::InputMethodCommit.
class TextCommitter
{
public:
    virtual ~TextCommitter() = default;
    // Whether the input method serves the focused field of this window now. Answers from state
    // it already holds; never waits.
    virtual bool servesWindow(quint64 window) const = 0;
    // Deletes `erase` code points before the caret, then commits the text there. False when the
    // field could not be reached; nothing was changed then.
    virtual QCoro::Task<bool> deleteSurroundingAndCommit(int erase, QString text) = 0;
};

} // namespace platform
