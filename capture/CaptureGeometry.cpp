#include "capture/CaptureGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace capture {

namespace {

// A band of the given size whose right and bottom edges sit inside the display, clamped at 0 on
// the left and top, then cut to what the display holds.
QRectF band(QSizeF display, QPointF anchor, double width, double height, double above)
{
    const double W = display.width();
    const double H = display.height();
    const double x = std::max(0.0, std::min(W - width, anchor.x() - width / 2));
    const double y = std::max(0.0, std::min(H - height, anchor.y() - above));
    return QRectF(x, y, std::min(W - x, width), std::min(H - y, height));
}

} // namespace

QRectF cursorRegion(QSizeF display, QPointF anchor)
{
    return band(display, anchor, 500, 350, 400);
}

QRectF largerCursorRegion(QSizeF display, QPointF anchor)
{
    return band(display, anchor, 700, 500, 530);
}

int truncated(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    return int(std::clamp(t, lowest, highest));
}

QRect truncated(const QRectF &rect)
{
    return QRect(truncated(rect.x()), truncated(rect.y()), truncated(rect.width()), truncated(rect.height()));
}

} // namespace capture
