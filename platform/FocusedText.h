#pragma once

#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <optional>

namespace platform {

// Code points, the unit input methods count a field's text in (a lone surrogate is one).
int codePointCount(QStringView text);
// The text's first `count` code points, counted as codePointCount() does: the text before a
// caret an input method reports in code points.
QString firstCodePoints(const QString &text, int count);

// Where the request the user typed starts in the text before the caret, as a UTF-16 index
// into `before`; absent when `before` does not end with it. `request` is the text as the typed
// buffer holds it, which keeps no whitespace but U+0020: the field's other whitespace (a tab
// typed with the request) is passed over, and belongs to the request's range. Code points are
// compared as they are.
std::optional<qsizetype> requestStartIn(QStringView before, QStringView request);

// What became of selecting the request in the focused field.
struct RequestSelection
{
    enum Outcome {
        Selected,     // the request, and nothing else, is selected: a paste replaces exactly it
        SelectByKeys, // the field holds the request before the caret but cannot select through
                      // its interface: `characters` Shift+Left select it
        NotBeforeCaret, // the field's text before the caret is not the request (or the request
                        // is not known): nothing may be pasted there
        Unanswered,     // the field has a text that can be read, but it did not answer in time:
                        // what it holds is not known, nothing may be pasted there
        NoText,         // the field has no text that can be read: nothing is known of what it holds
    };
    Outcome outcome = NoText;
    int characters = 0; // user-perceived characters of the request's range in the field
};

// The text of the field that has the keyboard focus, where its application tells it (X11: the
// accessibility bus's Text interface of the focused object).
class FocusedText
{
public:
    virtual ~FocusedText() = default;
    // Selects the request (see requestStartIn) where it ends at the caret of the field the
    // focus tracker numbers `field`, when that field still has the focus. An empty request (not
    // known exactly) selects nothing: NotBeforeCaret where the field's text can be read. The
    // work runs off the calling thread and within a bounded time.
    virtual QCoro::Task<RequestSelection> selectRequest(quint64 field, QString request) = 0;
};

} // namespace platform
