#pragma once

#include "platform/Clipboard.h"

namespace platform::wayland {

// The clipboard of a Wayland session, through QClipboard (the compositor's data device): where
// the input method cannot place a reply, it waits there for the user. Nothing tells which client
// pasted it, so an offer never reports a taker. Without a QGuiApplication nothing happens.
class SessionClipboard : public Clipboard
{
public:
    void setText(const QString &text) override;
    QString text() override;
    std::shared_ptr<ClipboardOffer> offer(const QString &text, bool primaryToo) override;
};

} // namespace platform::wayland
