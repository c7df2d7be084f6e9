#pragma once

#include "platform/wayland/CompositorScreen.h"

#include <QString>

namespace platform::wayland {

// The screen through wlroots' screencopy protocol (sway and the other wlroots compositors),
// which asks the user for nothing: each grab makes a connection of its own to the compositor
// (the worker's, never the UI's), finds the output showing the region by its logical
// geometry (xdg-output), has the region copied into a shared-memory buffer and closes again.
class WlrScreencopy : public CompositorCapture
{
public:
    // `display`: the Wayland display's name; empty takes $WAYLAND_DISPLAY.
    explicit WlrScreencopy(QString display = {});

    bool available() override;
    ScreenAccess access() override;
    ScreenImage grab(QRect global) override;

private:
    QString m_display;
};

} // namespace platform::wayland
