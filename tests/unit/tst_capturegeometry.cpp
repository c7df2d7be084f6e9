#include "capture/CaptureGeometry.h"
#include "capture/ScreenTextCapture.h"

#include <QtTest>

class TestCaptureGeometry : public QObject
{
    Q_OBJECT

private slots:
    void regions_data()
    {
        QTest::addColumn<QSizeF>("display");
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<QRectF>("stage1");
        QTest::addColumn<QRectF>("stage2");

        const QSizeF mac(1440, 900);
        QTest::newRow("bottom left: x clamped at 0")
            << mac << QPointF(100, 900) << QRectF(0, 500, 500, 350) << QRectF(0, 370, 700, 500);
        QTest::newRow("top right: pushed back inside")
            << mac << QPointF(1400, 100) << QRectF(940, 0, 500, 350) << QRectF(740, 0, 700, 500);
        QTest::newRow("middle: centred, just above the pointer")
            << mac << QPointF(700, 600) << QRectF(450, 200, 500, 350) << QRectF(350, 70, 700, 500);
        QTest::newRow("narrower than 500: the whole width")
            << QSizeF(400, 900) << QPointF(200, 600) << QRectF(0, 200, 400, 350) << QRectF(0, 70, 400, 500);
        QTest::newRow("lower than the band: the whole height")
            << QSizeF(1440, 300) << QPointF(700, 290) << QRectF(450, 0, 500, 300) << QRectF(350, 0, 700, 300);
        QTest::newRow("fractional anchor stays fractional")
            << mac << QPointF(700.5, 600.25) << QRectF(450.5, 200.25, 500, 350) << QRectF(350.5, 70.25, 700, 500);
        QTest::newRow("pointer off the display")
            << mac << QPointF(-50, 2000) << QRectF(0, 550, 500, 350) << QRectF(0, 400, 700, 500);
    }
    void regions()
    {
        QFETCH(QSizeF, display);
        QFETCH(QPointF, anchor);
        QFETCH(QRectF, stage1);
        QFETCH(QRectF, stage2);
        QCOMPARE(capture::cursorRegion(display, anchor), stage1);
        QCOMPARE(capture::largerCursorRegion(display, anchor), stage2);
    }

    void truncation_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("down") << 12.9 << 12;
        QTest::newRow("toward zero") << -3.7 << -3;
        QTest::newRow("nan") << std::nan("") << 0;
        QTest::newRow("huge") << 1e30 << std::numeric_limits<int>::max();
    }
    void truncation()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(capture::truncated(value), expected);
    }

    void displayChoice_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QString>("display");
        QTest::newRow("on the primary") << QPointF(100, 100) << u"primary"_qs;
        QTest::newRow("on the second, left of the primary") << QPointF(-500, 300) << u"left"_qs;
        QTest::newRow("on none: the primary") << QPointF(5000, 5000) << u"primary"_qs;
    }
    void displayChoice()
    {
        QFETCH(QPointF, pointer);
        QFETCH(QString, display);
        const QList<platform::Display> displays{{u"primary"_qs, QRect(0, 0, 1440, 900)},
                                                {u"left"_qs, QRect(-1280, 0, 1280, 1024)}};
        QCOMPARE(capture::displayAt(displays, pointer).name, display);
    }

    void fullScreenImage_data()
    {
        QTest::addColumn<QSize>("display");
        QTest::addColumn<QRect>("content"); // where the picture lands in 800 × 600
        QTest::newRow("16:10, bars above and below") << QSize(1440, 900) << QRect(0, 50, 800, 500);
        QTest::newRow("4:3, fills it") << QSize(1024, 768) << QRect(0, 0, 800, 600);
        QTest::newRow("portrait, bars at the sides") << QSize(600, 1200) << QRect(250, 0, 300, 600);
    }
    void fullScreenImage()
    {
        QFETCH(QSize, display);
        QFETCH(QRect, content);
        QImage screen(display, QImage::Format_RGB32);
        screen.fill(Qt::white);
        const QImage scaled = capture::scaledToFullScreenImage(screen);
        QCOMPARE(scaled.size(), QSize(800, 600));
        QCOMPARE(scaled.pixel(content.center()), qRgb(255, 255, 255));
        QCOMPARE(scaled.pixel(content.topLeft()), qRgb(255, 255, 255));
        QCOMPARE(scaled.pixel(content.bottomRight()), qRgb(255, 255, 255));
        if (content.top() > 0)
            QCOMPARE(scaled.pixel(400, content.top() - 1), qRgb(0, 0, 0));
        if (content.left() > 0)
            QCOMPARE(scaled.pixel(content.left() - 1, 300), qRgb(0, 0, 0));
    }

    void characters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstThree");
        QTest::newRow("ascii") << u"Hello"_qs << 5 << u"Hel"_qs;
        QTest::newRow("empty") << QString() << 0 << QString();
        QTest::newRow("two") << u"Hi"_qs << 2 << u"Hi"_qs;
        QTest::newRow("emoji and combining marks") << u"👍🏽e\u0301xyz"_qs << 5 << u"👍🏽e\u0301x"_qs;
    }
    void characters()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, firstThree);
        QCOMPARE(capture::characterCount(text), count);
        QCOMPARE(capture::firstCharacters(text, 3), firstThree);
    }
};

QTEST_MAIN(TestCaptureGeometry)
#include "tst_capturegeometry.moc"
