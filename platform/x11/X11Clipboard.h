#pragma once

#include "platform/Clipboard.h"

#include <memory>

namespace platform::x11 {

class X11SelectionOwner;

// CLIPBOARD and PRIMARY served by this process's own selection owner (its own connection and
// thread), for as long as it runs or until another program takes them. Reads what another
// program holds through QClipboard; without a QGuiApplication or a server nothing happens.
class X11Clipboard : public Clipboard
{
public:
    X11Clipboard();
    ~X11Clipboard() override;

    void setText(const QString &text) override;
    QString text() override;
    std::shared_ptr<ClipboardOffer> offer(const QString &text, bool primaryToo) override;

private:
    std::shared_ptr<X11SelectionOwner> m_owner;
};

} // namespace platform::x11
