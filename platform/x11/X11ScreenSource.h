#pragma once

#include "platform/ScreenSource.h"

namespace platform::x11 {

// Screens, pointer and pixels of the X server the application is connected to, through Qt's
// xcb platform: QGuiApplication::screens() (primary first), QCursor::pos(), QScreen::grabWindow()
// on the root window. Needs a QGuiApplication; used on the main thread.
class X11ScreenSource : public ScreenSource
{
public:
    QList<Display> displays() override;
    QPointF pointerPosition() override;
    QCoro::Task<ScreenImage> grabRegion(Display display, QRect region) override;
    QCoro::Task<ScreenImage> grabDisplay(Display display) override;
};

} // namespace platform::x11
