#include "capture/ImageEnhancement.h"
#include "support/LogMessages.h"

#include <QtTest>

using capture::EnhancementCanvas;
using capture::enhanceImageForBetterOCR;

namespace {

// The arithmetic as written out: products in double precision, G + R first, then B, truncated,
// 30 away from 128 and clamped.
int referenceLevel(int r, int g, int b)
{
    volatile double green = 0.587 * g;
    volatile double red = 0.299 * r;
    volatile double blue = 0.114 * b;
    volatile double sum = green + red;
    volatile double luminance = sum + blue;
    const int level = static_cast<int>(luminance);
    return level <= 128 ? std::max(0, level - 30) : std::min(255, level + 30);
}

// A canvas with one failing step.
class FailingCanvas : public EnhancementCanvas
{
public:
    enum Step { None, Create, Pixels, Image };
    explicit FailingCanvas(Step step) : m_step(step) {}
    bool create(QSize size) override { return m_step != Create && EnhancementCanvas::create(size); }
    uchar *pixels() override { return m_step == Pixels ? nullptr : EnhancementCanvas::pixels(); }
    QImage image() override { return m_step == Image ? QImage() : EnhancementCanvas::image(); }

private:
    Step m_step;
};

QImage onePixel(QRgb argb, QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(1, 1, format);
    image.setPixel(0, 0, argb);
    return image;
}

// A small picture with every kind of pixel the formats can hold: colours, runs of one colour,
// grey ramps like text edges (whole groups of eight greys, and greys next to colours) and, for
// formats with alpha, transparency.
QImage samplePicture()
{
    QImage image(67, 29, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb pixel = qRgba((x * 37 + y * 11) & 255, (x * 5 + y * 91) & 255, (x * y * 3) & 255,
                               y < 3 ? (x * 19) & 255 : 255);
            if (y >= 10 && y < 16) // greys, some translucent
                pixel = qRgba((x * 7 + y) & 255, (x * 7 + y) & 255, (x * 7 + y) & 255, y == 15 ? 200 : 255);
            else if (y >= 16 && y < 22) // runs of one colour, broken now and then
                pixel = x % 23 == 5 ? qRgb(10, 20, 30) : qRgb(250, 250, 250 - y);
            image.setPixel(x, y, pixel);
        }
    return image;
}

} // namespace

class TestImageEnhancement : public QObject
{
    Q_OBJECT

private slots:
    void pixelLevels_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("level");
        // 128 grey has a luminance just below 128 (127.99999999999999) in double precision.
        QTest::newRow("grey 128") << 128 << 128 << 128 << 97;
        QTest::newRow("grey 129") << 129 << 129 << 129 << 159;
        QTest::newRow("grey 100") << 100 << 100 << 100 << 70;
        QTest::newRow("grey 200") << 200 << 200 << 200 << 230;
        QTest::newRow("black") << 0 << 0 << 0 << 0;
        QTest::newRow("white") << 255 << 255 << 255 << 255;
        QTest::newRow("pure red") << 255 << 0 << 0 << 46; // luminance 76.245
        QTest::newRow("dark grey clamps at 0") << 20 << 20 << 20 << 0;
        QTest::newRow("light grey clamps at 255") << 240 << 240 << 240 << 255;
    }
    void pixelLevels()
    {
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(int, level);
        QCOMPARE(int(capture::enhancedLevel(quint8(r), quint8(g), quint8(b))), level);

        const QImage enhanced = enhanceImageForBetterOCR(onePixel(qRgb(r, g, b)));
        QCOMPARE(enhanced.format(), QImage::Format_RGBA8888_Premultiplied);
        const uchar *bytes = enhanced.constBits();
        QCOMPARE((QList<int>{bytes[0], bytes[1], bytes[2], bytes[3]}), (QList<int>{level, level, level, 255}));
    }

    // The table-driven arithmetic is the double-precision formula for every colour there is.
    void everyColourMatchesTheFormula()
    {
        int mismatches = 0;
        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b)
                    if (capture::enhancedLevel(quint8(r), quint8(g), quint8(b)) != referenceLevel(r, g, b)
                        && ++mismatches < 5)
                        qWarning("mismatch at %d %d %d", r, g, b);
        QCOMPARE(mismatches, 0);
    }

    // The image path gives every colour the formula's level too, with neighbours that always
    // differ (photos, gradients) and in both pixel layouts read directly: one image holding each
    // of the 2^24 colours once, in scattered order.
    void everyColourThroughTheImage_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("RGBX8888") << int(QImage::Format_RGBX8888);
    }
    void everyColourThroughTheImage()
    {
        QFETCH(int, format);
        QImage source(4096, 4096, QImage::Format(format));
        QVERIFY(!source.isNull());
        const bool packed = source.format() == QImage::Format_RGB32;
        for (int y = 0; y < source.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x) {
                const quint32 colour = (quint32(y * 4096 + x) * 0x9E3779B1u) & 0xffffffu; // a bijection
                const quint32 r = colour >> 16, g = (colour >> 8) & 0xff, b = colour & 0xff;
                uchar bytes[4] = {uchar(r), uchar(g), uchar(b), 0xff};
                line[x] = packed ? 0xff000000u | colour : qFromUnaligned<quint32>(bytes);
            }
        }
        const QImage enhanced = enhanceImageForBetterOCR(source);
        int mismatches = 0;
        for (int y = 0; y < source.height(); ++y) {
            const uchar *out = enhanced.constScanLine(y);
            for (int x = 0; x < source.width(); ++x) {
                const quint32 colour = (quint32(y * 4096 + x) * 0x9E3779B1u) & 0xffffffu;
                const int level = capture::enhancedLevel(quint8(colour >> 16), quint8(colour >> 8), quint8(colour));
                const uchar *o = out + x * 4;
                if ((o[0] != level || o[1] != level || o[2] != level || o[3] != 255) && ++mismatches < 5)
                    qWarning("colour %06x at (%d, %d): got %d %d %d %d, expected %d", colour, x, y, o[0], o[1], o[2],
                             o[3], level);
            }
        }
        QCOMPARE(mismatches, 0);
    }

    // Alpha is kept, and the (premultiplied) colour bytes are what the level is computed from.
    void alphaIsUntouched()
    {
        QImage source(1, 1, QImage::Format_RGBA8888_Premultiplied);
        uchar *p = source.bits();
        p[0] = 100, p[1] = 100, p[2] = 100, p[3] = 128;
        const QImage enhanced = enhanceImageForBetterOCR(source);
        const uchar *e = enhanced.constBits();
        QCOMPARE((QList<int>{e[0], e[1], e[2], e[3]}), (QList<int>{70, 70, 70, 128}));
    }

    // However the source is stored, the result is that of drawing it into the RGBA premultiplied
    // bitmap and enhancing every pixel there.
    void sourceFormats_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("RGBA8888 premultiplied") << int(QImage::Format_RGBA8888_Premultiplied);
        QTest::newRow("RGBX8888") << int(QImage::Format_RGBX8888);
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
        QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8);
    }
    void sourceFormats()
    {
        QFETCH(int, format);
        const QImage source = samplePicture().convertToFormat(QImage::Format(format));
        const QImage drawn = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);

        const QImage enhanced = enhanceImageForBetterOCR(source);
        QCOMPARE(enhanced.size(), source.size());
        QCOMPARE(enhanced.bytesPerLine(), qsizetype(source.width()) * 4);
        for (int y = 0; y < source.height(); ++y) {
            const uchar *in = drawn.constScanLine(y);
            const uchar *out = enhanced.constScanLine(y);
            for (int x = 0; x < source.width(); ++x) {
                const uchar *d = in + x * 4;
                const int level = referenceLevel(d[0], d[1], d[2]);
                const uchar *o = out + x * 4;
                if (o[0] != level || o[1] != level || o[2] != level || o[3] != d[3])
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): got %3 %4 %5 %6, expected %7 alpha %8")
                                         .arg(x).arg(y).arg(o[0]).arg(o[1]).arg(o[2]).arg(o[3]).arg(level).arg(d[3])));
            }
        }
    }

    // Enhancing does not change the source the caller keeps.
    void sourceIsLeftAlone()
    {
        const QImage source = samplePicture().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const QImage copy = source.copy();
        enhanceImageForBetterOCR(source);
        QCOMPARE(source, copy);
    }

    void messages_data()
    {
        QTest::addColumn<int>("failingStep");
        QTest::addColumn<bool>("nullSource");
        QTest::addColumn<QString>("message");
        QTest::newRow("success") << int(FailingCanvas::None) << false << u"✨ Image enhanced for better OCR (contrast boosted)"_qs;
        QTest::newRow("no bitmap context")
            << int(FailingCanvas::Create) << false << u"⚠️ Failed to create enhancement context, using original image"_qs;
        QTest::newRow("empty source: no bitmap context")
            << int(FailingCanvas::None) << true << u"⚠️ Failed to create enhancement context, using original image"_qs;
        QTest::newRow("no pixel memory")
            << int(FailingCanvas::Pixels) << false << u"⚠️ Failed to get pixel data, using original image"_qs;
        QTest::newRow("no image from the bitmap")
            << int(FailingCanvas::Image) << false << u"⚠️ Enhancement failed, using original image"_qs;
    }
    void messages()
    {
        QFETCH(int, failingStep);
        QFETCH(bool, nullSource);
        QFETCH(QString, message);

        const QImage source = nullSource ? QImage() : onePixel(qRgb(200, 200, 200));
        EventLogger logger;
        FailingCanvas failing{FailingCanvas::Step(failingStep)};
        const QImage result = enhanceImageForBetterOCR(source, &logger, failing);

        QCOMPARE(loggedMessages(logger), QStringList{message});
        const bool failed = failingStep != FailingCanvas::None || nullSource;
        if (failed) {
            QCOMPARE(result, source);
            QCOMPARE(result.constBits(), source.constBits()); // the source itself
        } else {
            QCOMPARE(result.pixel(0, 0), qRgb(230, 230, 230));
        }
        QCOMPARE(logger.events().first().type,
                 failed ? EventLogger::EventType::Warning : EventLogger::EventType::Info);
    }

    // Without a logger nothing is reported and nothing breaks.
    void silentWithoutLogger()
    {
        FailingCanvas failing(FailingCanvas::Pixels);
        const QImage source = onePixel(qRgb(1, 2, 3));
        QCOMPARE(enhanceImageForBetterOCR(source, nullptr, failing), source);
        QCOMPARE(enhanceImageForBetterOCR(source).pixel(0, 0), qRgb(0, 0, 0));
    }
};

QTEST_MAIN(TestImageEnhancement)
#include "tst_imageenhancement.moc"
