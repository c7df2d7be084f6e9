#pragma once

#include "platform/wayland/CompositorScreen.h"

namespace platform::wayland {

// The screen through KWin's org.kde.KWin.ScreenShot2 (KDE Plasma 5.27 and later): CaptureArea
// writes the pixels of a rectangle into a pipe this end passes, at KWin's next repaint. KWin
// lets a process use it only when an installed desktop entry names the process's exact
// executable in its Exec line (nothing else on the line) and lists the interface in
// X-KDE-DBUS-Restricted-Interfaces; the entries scripts/install-desktop-entry and the package
// install carry that line.
class KWinScreenshot : public CompositorCapture
{
public:
    bool available() override;
    // Asks for one point without waiting for its pixels: KWin refuses or grants at once.
    ScreenAccess access() override;
    ScreenImage grab(QRect global) override;
};

} // namespace platform::wayland
