#include "capture/ImageEnhancement.h"

#include "log/EventLogger.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>

namespace capture {

namespace {

using EventType = EventLogger::EventType;

// The three weighted components as the doubles 0.587 × G, 0.299 × R and 0.114 × B, and the
// level each truncated luminance becomes. Adding table entries gives bit for bit the sum of the
// products, so the result is the double-precision arithmetic itself, without its multiplications.
struct LevelTables
{
    std::array<double, 256> green{};
    std::array<double, 256> red{};
    std::array<double, 256> blue{};
    std::array<quint8, 256> boosted{};

    LevelTables()
    {
        for (int v = 0; v < 256; ++v) {
            green[v] = 0.587 * v;
            red[v] = 0.299 * v;
            blue[v] = 0.114 * v;
            boosted[v] = quint8(v <= 128 ? std::max(0, v - 30) : std::min(255, v + 30));
        }
    }

    quint8 level(quint8 r, quint8 g, quint8 b) const
    {
        const double luminance = green[g] + red[r] + blue[b]; // this order of addition
        const int truncated = static_cast<int>(luminance);    // toward zero; never above 255
        return boosted[std::min(truncated, 255)];
    }
};

const LevelTables &tables()
{
    static const LevelTables instance;
    return instance;
}

// One enhanced pixel in the bitmap's byte order: R, G, B = level, A kept.
inline quint32 rgbaPixel(quint8 level, quint8 alpha)
{
    const quint8 bytes[4] = {level, level, level, alpha};
    quint32 pixel;
    std::memcpy(&pixel, bytes, 4);
    return pixel;
}

// Reads source rows of 0xAARRGGBB words (RGB32, ARGB32 premultiplied) and writes the bitmap:
// drawing such a source into the bitmap and enhancing it, in one pass. Screens are mostly runs of
// one colour, so a pixel equal to the one before it reuses its result.
void enhanceFromPackedArgb(const QImage &source, bool opaque, uchar *bitmap, int width, int height)
{
    const LevelTables &t = tables();
    const quint32 alphaMask = opaque ? 0xff000000u : 0u;
    for (int y = 0; y < height; ++y) {
        const auto *in = reinterpret_cast<const quint32 *>(source.constScanLine(y));
        auto *out = reinterpret_cast<quint32 *>(bitmap + qsizetype(y) * width * 4);
        quint32 previousIn = ~(in[0] | alphaMask);
        quint32 previousOut = 0;
        for (int x = 0; x < width; ++x) {
            const quint32 p = in[x] | alphaMask;
            if (p != previousIn) {
                previousIn = p;
                previousOut = rgbaPixel(t.level(quint8(p >> 16), quint8(p >> 8), quint8(p)), quint8(p >> 24));
            }
            out[x] = previousOut;
        }
    }
}

// Enhances bitmap rows already in the bitmap's own byte order (R, G, B, A), in place or from a
// source of that order.
void enhanceFromRgbaBytes(const uchar *sourceBits, qsizetype sourceStride, bool opaque, uchar *bitmap, int width,
                          int height)
{
    const LevelTables &t = tables();
    for (int y = 0; y < height; ++y) {
        const uchar *in = sourceBits + qsizetype(y) * sourceStride;
        auto *out = reinterpret_cast<quint32 *>(bitmap + qsizetype(y) * width * 4);
        quint32 previousIn = 0;
        quint32 previousOut = 0;
        bool havePrevious = false;
        for (int x = 0; x < width; ++x) {
            quint32 p;
            std::memcpy(&p, in + qsizetype(x) * 4, 4);
            if (!havePrevious || p != previousIn) {
                havePrevious = true;
                previousIn = p;
                const uchar *c = in + qsizetype(x) * 4;
                previousOut = rgbaPixel(t.level(c[0], c[1], c[2]), opaque ? 255 : c[3]);
            }
            out[x] = previousOut;
        }
    }
}

void log(EventLogger *logger, const QString &message, EventType type)
{
    if (logger)
        logger->log(message, type);
}

} // namespace

quint8 enhancedLevel(quint8 red, quint8 green, quint8 blue)
{
    return tables().level(red, green, blue);
}

bool EnhancementCanvas::create(QSize size)
{
    if (size.isEmpty())
        return false;
    m_bitmap = QImage(size, QImage::Format_RGBA8888_Premultiplied);
    // One row must be exactly width × 4 bytes, as the bitmap's layout promises.
    return !m_bitmap.isNull() && m_bitmap.bytesPerLine() == qsizetype(size.width()) * 4;
}

uchar *EnhancementCanvas::pixels()
{
    return m_bitmap.isNull() ? nullptr : m_bitmap.bits();
}

QImage EnhancementCanvas::image()
{
    return m_bitmap;
}

QImage enhanceImageForBetterOCR(const QImage &source, EventLogger *logger)
{
    EnhancementCanvas canvas;
    return enhanceImageForBetterOCR(source, logger, canvas);
}

QImage enhanceImageForBetterOCR(const QImage &source, EventLogger *logger, EnhancementCanvas &canvas)
{
    const int width = source.width();
    const int height = source.height();
    if (!canvas.create(QSize(width, height))) {
        log(logger, QStringLiteral("⚠️ Failed to create enhancement context, using original image"), EventType::Warning);
        return source;
    }
    uchar *bitmap = canvas.pixels();
    if (!bitmap) {
        log(logger, QStringLiteral("⚠️ Failed to get pixel data, using original image"), EventType::Warning);
        return source;
    }

    switch (source.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        enhanceFromPackedArgb(source, source.format() == QImage::Format_RGB32, bitmap, width, height);
        break;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
        enhanceFromRgbaBytes(source.constBits(), source.bytesPerLine(), source.format() == QImage::Format_RGBX8888,
                             bitmap, width, height);
        break;
    default: {
        // Any other format: let the painter convert it into the bitmap (over transparent, as a
        // fresh bitmap is), then enhance there.
        QImage target(bitmap, width, height, qsizetype(width) * 4, QImage::Format_RGBA8888_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.drawImage(0, 0, source);
        painter.end();
        enhanceFromRgbaBytes(bitmap, qsizetype(width) * 4, false, bitmap, width, height);
        break;
    }
    }

    QImage enhanced = canvas.image();
    if (enhanced.isNull()) {
        log(logger, QStringLiteral("⚠️ Enhancement failed, using original image"), EventType::Warning);
        return source;
    }
    log(logger, QStringLiteral("✨ Image enhanced for better OCR (contrast boosted)"), EventType::Info);
    return enhanced;
}

} // namespace capture
