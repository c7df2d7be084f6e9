#include "capture/ImageEnhancement.h"

#include "log/EventLogger.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace capture {

namespace {

using EventType = EventLogger::EventType;

// 32-bit pixels as words: where each component sits in a word read from memory.
struct PackedArgb // RGB32, ARGB32 premultiplied: the word is 0xAARRGGBB
{
    static constexpr int red = 16, green = 8, blue = 0, alpha = 24;
};
struct RgbaBytes // RGBA8888 and the bitmap itself: the bytes are R, G, B, A
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    static constexpr int red = 0, green = 8, blue = 16, alpha = 24;
#else
    static constexpr int red = 24, green = 16, blue = 8, alpha = 0;
#endif
};

// One enhanced pixel as a bitmap word: R, G, B = level, A kept.
inline quint32 bitmapPixel(quint32 level, quint32 alpha)
{
    return level << RgbaBytes::red | level << RgbaBytes::green | level << RgbaBytes::blue | alpha << RgbaBytes::alpha;
}

// The three weighted components as the doubles 0.587 × G, 0.299 × R and 0.114 × B, and the
// level each truncated luminance becomes. Adding table entries gives bit for bit the sum of the
// products, so the result is the double-precision arithmetic itself, without its multiplications.
struct LevelTables
{
    std::array<double, 256> green{};
    std::array<double, 256> red{};
    std::array<double, 256> blue{};
    std::array<quint8, 256> boosted{};
    std::array<quint8, 256> grey{};       // the level of R = G = B = v
    std::array<quint32, 256> greyPixel{}; // that level as a bitmap pixel, alpha 0

    LevelTables()
    {
        for (int v = 0; v < 256; ++v) {
            green[v] = 0.587 * v;
            red[v] = 0.299 * v;
            blue[v] = 0.114 * v;
            boosted[v] = quint8(v <= 128 ? std::max(0, v - 30) : std::min(255, v + 30));
        }
        for (int v = 0; v < 256; ++v) {
            grey[v] = level(quint8(v), quint8(v), quint8(v));
            greyPixel[v] = bitmapPixel(grey[v], 0);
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

#ifdef __SSE2__
// The levels of four pixels in integer arithmetic, into bitmap words (alpha kept). 299 R + 587 G +
// 114 B is exactly a thousand times the luminance, and its thousandth truncated is what the
// double-precision formula gives whenever the luminance is not a whole number (it is then at
// least a thousandth away from one, far beyond either side's rounding). A whole-number luminance
// may land on either side in double precision: false for a group holding one, which then takes
// the tables' way.
template <typename Layout>
inline bool enhanceFour(__m128i pixels, __m128i &out)
{
    const __m128i byte = _mm_set1_epi32(0xff);
    const __m128i red = _mm_and_si128(_mm_srli_epi32(pixels, Layout::red), byte);
    const __m128i green = _mm_and_si128(_mm_srli_epi32(pixels, Layout::green), byte);
    const __m128i blue = _mm_and_si128(_mm_srli_epi32(pixels, Layout::blue), byte);
    const __m128i alpha = _mm_and_si128(_mm_srli_epi32(pixels, Layout::alpha), byte);

    // Each 32-bit lane as two 16-bit halves: R | G << 16 times 299 | 587 << 16, summed in pairs.
    const __m128i redGreen = _mm_or_si128(red, _mm_slli_epi32(green, 16));
    const __m128i weighted = _mm_add_epi32(_mm_madd_epi16(redGreen, _mm_set1_epi32(299 | 587 << 16)),
                                           _mm_madd_epi16(blue, _mm_set1_epi32(114)));
    // The thousandth in single precision: off by far less than a thousandth below 256.
    const __m128 scaled = _mm_mul_ps(_mm_cvtepi32_ps(weighted), _mm_set1_ps(0.001f));
    const __m128i nearest = _mm_cvtps_epi32(scaled);
    const __m128i whole = _mm_cmpeq_epi32(_mm_madd_epi16(nearest, _mm_set1_epi32(1000)), weighted);
    if (_mm_movemask_epi8(whole) != 0)
        return false;
    const __m128i level = _mm_cvttps_epi32(scaled);

    // Up to 128: 30 down, not below 0; above it: 30 up, not above 255.
    const __m128i down = _mm_subs_epu16(level, _mm_set1_epi32(30));
    const __m128i up = _mm_min_epi16(_mm_adds_epu16(level, _mm_set1_epi32(30)), byte);
    const __m128i above = _mm_cmpgt_epi32(level, _mm_set1_epi32(128));
    const __m128i boosted = _mm_or_si128(_mm_and_si128(above, up), _mm_andnot_si128(above, down));

    out = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(boosted, RgbaBytes::red), _mm_slli_epi32(boosted, RgbaBytes::green)),
                       _mm_or_si128(_mm_slli_epi32(boosted, RgbaBytes::blue), _mm_slli_epi32(alpha, RgbaBytes::alpha)));
    return true;
}

inline quint32 lastLane(__m128i v)
{
    return quint32(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3))));
}
#endif

// Draws rows of 32-bit source pixels into the bitmap and enhances them, in one pass. Screens are
// mostly runs of one colour, so a pixel equal to the one before it reuses its result. Where the
// processor allows, pixels go eight at a time: a run of one colour is copied, greys (most text
// edges) take their levels from a table, and other colours are computed together.
template <typename Layout>
void enhanceRows(const uchar *sourceBits, qsizetype sourceStride, bool opaque, uchar *bitmap, int width, int height)
{
    const LevelTables &t = tables();
    const quint32 opaqueBits = opaque ? 0xffu << Layout::alpha : 0u;
    for (int y = 0; y < height; ++y) {
        const uchar *in = sourceBits + qsizetype(y) * sourceStride;
        uchar *out = bitmap + qsizetype(y) * width * 4;
        quint32 first;
        std::memcpy(&first, in, 4);
        quint32 previousIn = ~(first | opaqueBits); // differs from the first pixel
        quint32 previousOut = 0;

        const auto enhanceOne = [&](int x) {
            quint32 p;
            std::memcpy(&p, in + qsizetype(x) * 4, 4);
            p |= opaqueBits;
            if (p != previousIn) {
                previousIn = p;
                const quint8 r = quint8(p >> Layout::red);
                const quint8 g = quint8(p >> Layout::green);
                const quint8 b = quint8(p >> Layout::blue);
                const quint8 level = (r == g && g == b) ? t.grey[r] : t.level(r, g, b);
                previousOut = bitmapPixel(level, quint8(p >> Layout::alpha));
            }
            std::memcpy(out + qsizetype(x) * 4, &previousOut, 4);
        };

        int x = 0;
#ifdef __SSE2__
        // Eight pixels at a time while they repeat the last one seen.
        const __m128i opaqueVector = _mm_set1_epi32(int(opaqueBits));
        const __m128i pairMask = _mm_set1_epi32(0xffff); // two neighbouring components
        __m128i repeatedIn = _mm_set1_epi32(int(previousIn));
        __m128i repeatedOut = _mm_set1_epi32(int(previousOut));
        while (x + 8 <= width) {
            const auto *at = reinterpret_cast<const __m128i *>(in + qsizetype(x) * 4);
            const __m128i low = _mm_or_si128(_mm_loadu_si128(at), opaqueVector);
            const __m128i high = _mm_or_si128(_mm_loadu_si128(at + 1), opaqueVector);
            const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(low, repeatedIn), _mm_cmpeq_epi32(high, repeatedIn));
            if (_mm_movemask_epi8(same) == 0xffff) {
                auto *to = reinterpret_cast<__m128i *>(out + qsizetype(x) * 4);
                _mm_storeu_si128(to, repeatedOut);
                _mm_storeu_si128(to + 1, repeatedOut);
                x += 8;
                continue;
            }
            // Text edges on a plain background are greys (R = G = B): when all eight are, their
            // levels come straight from the grey table, without a branch per pixel.
            const __m128i lowPairs = _mm_and_si128(low, pairMask);
            const __m128i highPairs = _mm_and_si128(high, pairMask);
            const __m128i lowShifted = _mm_and_si128(_mm_srli_epi32(low, 8), pairMask);
            const __m128i highShifted = _mm_and_si128(_mm_srli_epi32(high, 8), pairMask);
            const __m128i grey = _mm_and_si128(_mm_cmpeq_epi32(lowPairs, lowShifted), _mm_cmpeq_epi32(highPairs, highShifted));
            if (_mm_movemask_epi8(grey) == 0xffff) {
                quint32 p = 0;
                quint32 q = 0;
                for (int k = 0; k < 8; ++k) {
                    std::memcpy(&p, in + qsizetype(x + k) * 4, 4);
                    p |= opaqueBits;
                    q = t.greyPixel[quint8(p >> Layout::green)] | ((p >> Layout::alpha) & 0xffu) << RgbaBytes::alpha;
                    std::memcpy(out + qsizetype(x + k) * 4, &q, 4);
                }
                previousIn = p;
                previousOut = q;
                x += 8;
            } else if (__m128i lowOut, highOut;
                       enhanceFour<Layout>(low, lowOut) && enhanceFour<Layout>(high, highOut)) {
                // Colours that change from pixel to pixel (photos, gradients): all eight computed
                // at once.
                auto *to = reinterpret_cast<__m128i *>(out + qsizetype(x) * 4);
                _mm_storeu_si128(to, lowOut);
                _mm_storeu_si128(to + 1, highOut);
                previousIn = lastLane(high);
                previousOut = lastLane(highOut);
                x += 8;
            } else {
                for (const int end = x + 8; x < end; ++x)
                    enhanceOne(x);
            }
            repeatedIn = _mm_set1_epi32(int(previousIn));
            repeatedOut = _mm_set1_epi32(int(previousOut));
        }
#endif
        for (; x < width; ++x)
            enhanceOne(x);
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
        enhanceRows<PackedArgb>(source.constBits(), source.bytesPerLine(), source.format() == QImage::Format_RGB32,
                                bitmap, width, height);
        break;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
        enhanceRows<RgbaBytes>(source.constBits(), source.bytesPerLine(), source.format() == QImage::Format_RGBX8888,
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
        enhanceRows<RgbaBytes>(bitmap, qsizetype(width) * 4, false, bitmap, width, height);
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
