#pragma once

#include "platform/Clipboard.h"

namespace platform::x11 {

// The CLIPBOARD selection through QClipboard. This process serves what it writes for as long
// as it runs; without a QGuiApplication there is no clipboard and nothing happens.
class X11Clipboard : public Clipboard
{
public:
    void setText(const QString &text) override;
    QString text() override;
};

} // namespace platform::x11
