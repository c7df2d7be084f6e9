#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <qcoro/qcorotask.h>

namespace platform {

// One display as the desktop arranges it. Geometry is in logical pixels (points), in the global
// coordinate space whose origin is the top-left corner of the desktop, y growing downwards.
struct Display
{
    QString name; // identifies the display to the screen source
    QRect geometry;

    friend bool operator==(const Display &, const Display &) = default;
};

// The application's screens as displays, the primary first; empty without a GUI application.
// Main thread.
QList<Display> applicationDisplays();

// The outcome of one grab: an image, or why there is none.
struct ScreenImage
{
    QImage image;
    QString errorDescription; // set when image is null

    bool ok() const { return !image.isNull(); }
};

// Reads the pointer position and the pixels shown on the displays.
class ScreenSource
{
public:
    virtual ~ScreenSource() = default;

    // The displays in order, the primary first; empty when there is none.
    virtual QList<Display> displays() = 0;
    // The pointer position in global logical coordinates, top-left origin, y down.
    virtual QPointF pointerPosition() = 0;
    // The pixels of region (points, from the display's top-left corner) at one pixel per point:
    // an image of region.size(), without the pointer.
    virtual QCoro::Task<ScreenImage> grabRegion(Display display, QRect region) = 0;
    // The whole display, without the pointer, at its own resolution.
    virtual QCoro::Task<ScreenImage> grabDisplay(Display display) = 0;
};

} // namespace platform
