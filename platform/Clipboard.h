#pragma once

#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace platform {

// One text this process put on the clipboard, served until another program takes the
// clipboard; tells whether a given application asked for it.
class ClipboardOffer
{
public:
    virtual ~ClipboardOffer() = default;
    // Waits until the client that made `window` asks for the text itself (a request for the
    // list of formats does not count, nor does any other program such as a clipboard manager),
    // at most `limit`. True when it did.
    virtual QCoro::Task<bool> waitForTextRequest(quint64 window, std::chrono::milliseconds limit) = 0;
    // The text this offer serves.
    virtual QString text() const = 0;
};

// The system clipboard's plain text.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's whole content with the text.
    virtual void setText(const QString &text) = 0;
    // The plain text on the clipboard now, empty when it holds none.
    virtual QString text() = 0;
    // Replaces the clipboard's content with the text, and the primary selection's too when
    // asked (what Shift+Insert pastes in xterm).
    virtual std::shared_ptr<ClipboardOffer> offer(const QString &text, bool primaryToo) = 0;
};

} // namespace platform
