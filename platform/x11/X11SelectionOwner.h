#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>

namespace platform::x11 {

// Owns CLIPBOARD (and PRIMARY when asked) on an X connection of its own and serves them from a
// thread of its own, so the main thread never waits on itself when it or another program asks
// for the text. Keeps serving a text until another program takes the selection. Records which
// client asked for the text itself, so a paste can be confirmed.
class X11SelectionOwner
{
public:
    // Null when the X server cannot be reached.
    static std::shared_ptr<X11SelectionOwner> create();
    ~X11SelectionOwner();

    // Takes CLIPBOARD (and PRIMARY) with the text. Returns the offer's number: requests are
    // counted per offer. Does not wait for the server.
    quint64 offer(const QString &text, bool primaryToo);
    // Whether the client that created `window` asked for the text while this offer stood; with
    // window 0, whether any client did.
    bool textRequestedBy(quint64 offer, quint64 window) const;
    // The text this process serves on CLIPBOARD; none once another program took it.
    std::optional<QString> clipboardText() const;

    struct Shared;

private:
    X11SelectionOwner() = default;
    std::shared_ptr<Shared> m_shared;
};

} // namespace platform::x11
