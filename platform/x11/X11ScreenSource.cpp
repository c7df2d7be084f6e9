#include "platform/x11/X11ScreenSource.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace platform::x11 {

namespace {

QScreen *screenNamed(const QString &name)
{
    if (!qGuiApp)
        return nullptr;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// The pixels of a rectangle of the screen (logical pixels from its top-left corner), read from
// the root window so that every window shown there is included; the pointer is not drawn into
// it. An image of one pixel per logical pixel.
ScreenImage grab(QScreen *screen, QRect rect)
{
    const QImage image = screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
    if (image.isNull())
        return {{}, QStringLiteral("the X server returned no image of %1x%2 at (%3, %4) on %5")
                        .arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()).arg(screen->name())};
    if (image.size() == rect.size())
        return {image, {}};
    // A scaled screen gives device pixels: bring them to one per logical pixel.
    QImage scaled = image.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(1);
    return {scaled, {}};
}

} // namespace

QList<Display> X11ScreenSource::displays()
{
    return applicationDisplays();
}

QPointF X11ScreenSource::pointerPosition()
{
    return QCursor::pos();
}

QCoro::Task<ScreenImage> X11ScreenSource::grabRegion(Display display, QRect region)
{
    QScreen *screen = screenNamed(display.name);
    if (!screen)
        co_return ScreenImage{{}, QStringLiteral("the display %1 is no longer connected").arg(display.name)};
    if (region.isEmpty() || !QRect(QPoint(0, 0), screen->geometry().size()).contains(region))
        co_return ScreenImage{{}, QStringLiteral("the region %1x%2 at (%3, %4) is not on the display %5")
                                      .arg(region.width()).arg(region.height()).arg(region.x()).arg(region.y())
                                      .arg(display.name)};
    co_return grab(screen, region);
}

QCoro::Task<ScreenImage> X11ScreenSource::grabDisplay(Display display)
{
    QScreen *screen = screenNamed(display.name);
    if (!screen)
        co_return ScreenImage{{}, QStringLiteral("the display %1 is no longer connected").arg(display.name)};
    co_return grab(screen, QRect(QPoint(0, 0), screen->geometry().size()));
}

} // namespace platform::x11
