#pragma once

#include <QImage>
#include <QtGlobal>

class EventLogger;

namespace capture {

// The grey level the enhancement gives a pixel with these (premultiplied) components: its
// luminance 0.587 G + 0.299 R, then + 0.114 B, in double precision, truncated; levels up to
// 128 go 30 down (not below 0), levels above it 30 up (not above 255).
quint8 enhancedLevel(quint8 red, quint8 green, quint8 blue);

// The working bitmap of the enhancement: RGBA, 8 bits per component, alpha last and
// premultiplied, width × 4 bytes per row. Each of its steps may fail on a real system (memory);
// tests replace them to make one fail.
class EnhancementCanvas
{
public:
    virtual ~EnhancementCanvas() = default;

    // Allocates the bitmap; false when that is impossible (no size, no memory).
    virtual bool create(QSize size);
    // The bitmap's memory, width × 4 bytes per row; null when there is none.
    virtual uchar *pixels();
    // The finished image, sharing the bitmap's memory; null when none can be made.
    virtual QImage image();

protected:
    QImage m_bitmap;
};

// Boosts the contrast of a captured image for text recognition: a grey picture of the source's
// size in which every level up to 128 is pushed 30 down and every level above it 30 up; alpha is
// kept. One pass over the pixels; nothing is allocated besides the working bitmap. Returns the
// source itself, with a warning, when the working bitmap cannot be made. Logs to logger if any.
QImage enhanceImageForBetterOCR(const QImage &source, EventLogger *logger = nullptr);
QImage enhanceImageForBetterOCR(const QImage &source, EventLogger *logger, EnhancementCanvas &canvas);

} // namespace capture
