#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace capture {

// The bands read around the pointer. An anchor is in points from the display's top-left corner,
// y growing downwards; the rectangles are in the same space, in double precision.

// Stage 1: 500 × 350 points, centred horizontally on the anchor and ending 50 points above it.
QRectF cursorRegion(QSizeF display, QPointF anchor);
// Stage 2: 700 × 500 points, centred horizontally on the anchor and ending 30 points above it.
QRectF largerCursorRegion(QSizeF display, QPointF anchor);

// Stage 3 reads the whole display scaled into an image of this size.
inline constexpr QSize fullScreenImageSize{800, 600};

// A coordinate or length converted to an integer by truncation toward zero (and kept in range).
int truncated(double value);
// The rectangle with each of x, y, width and height truncated.
QRect truncated(const QRectF &rect);

} // namespace capture
