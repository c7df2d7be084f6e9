// Reading the screen around the caret on Wayland: where the bands are anchored, and which pixels
// of the portal's whole-desktop screenshot show them, at the desktop's edges, on a second
// display and on scaled displays.
#include "capture/CaptureGeometry.h"
#include "platform/desktop/portal/PortalScreenSource.h"

#include <QtTest>

using DisplayList = QList<platform::Display>;
using namespace platform::desktop;

class TestCaretCrop : public QObject
{
    Q_OBJECT

private slots:
    void anchor_data()
    {
        QTest::addColumn<QRect>("caret");
        QTest::addColumn<QPointF>("anchor");
        QTest::newRow("bottom middle of the caret") << QRect(700, 400, 2, 18) << QPointF(701, 418);
        QTest::newRow("a caret without width") << QRect(700, 400, 0, 18) << QPointF(700, 418);
        QTest::newRow("on the second display") << QRect(1500, 100, 1, 20) << QPointF(1500.5, 120);
        QTest::newRow("no caret reported: the first display's middle") << QRect(0, 0, 0, 0) << QPointF(720, 450);
        QTest::newRow("a caret without height is still a place") << QRect(300, 300, 5, 0) << QPointF(302.5, 300);
        QTest::newRow("a caret of one pixel, as GNOME Shell may report it") << QRect(479, 444, 0, 1) << QPointF(479, 445);
    }
    void anchor()
    {
        QFETCH(QRect, caret);
        QFETCH(QPointF, anchor);
        const DisplayList displays{{QStringLiteral("one"), QRect(0, 0, 1440, 900)},
                                      {QStringLiteral("two"), QRect(1440, 0, 1280, 1024)}};
        QCOMPARE(caretAnchor(caret, displays), anchor);
    }

    void pixels_data()
    {
        QTest::addColumn<QRect>("desktop");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QRect>("pixels");

        const QRect single(0, 0, 1440, 900);
        QTest::newRow("one display at scale 1: the same numbers")
            << single << QSize(1440, 900) << QRect(450, 50, 500, 350) << QRect(450, 50, 500, 350);
        QTest::newRow("band at the bottom right corner")
            << single << QSize(1440, 900) << QRect(940, 550, 500, 350) << QRect(940, 550, 500, 350);
        QTest::newRow("band at the top left corner")
            << single << QSize(1440, 900) << QRect(0, 0, 500, 350) << QRect(0, 0, 500, 350);
        QTest::newRow("scale 2: twice the pixels")
            << single << QSize(2880, 1800) << QRect(450, 50, 500, 350) << QRect(900, 100, 1000, 700);
        QTest::newRow("scale 1.5: rounded outwards")
            << single << QSize(2160, 1350) << QRect(451, 51, 301, 101) << QRect(676, 76, 452, 152);
        QTest::newRow("partly off the desktop: cut to the image")
            << single << QSize(1440, 900) << QRect(1300, 800, 500, 350) << QRect(1300, 800, 140, 100);
        QTest::newRow("wholly off the desktop: nothing")
            << single << QSize(1440, 900) << QRect(1500, 0, 100, 100) << QRect();

        // A second display to the left of the primary: the desktop starts at a negative x.
        const QRect twoDisplays(-1280, 0, 2720, 1024);
        QTest::newRow("second display left of the primary")
            << twoDisplays << QSize(2720, 1024) << QRect(-1280, 0, 500, 350) << QRect(0, 0, 500, 350);
        QTest::newRow("primary right of a second display")
            << twoDisplays << QSize(2720, 1024) << QRect(940, 550, 500, 350) << QRect(2220, 550, 500, 350);
        QTest::newRow("no desktop") << QRect() << QSize(100, 100) << QRect(0, 0, 10, 10) << QRect();
        QTest::newRow("no image") << single << QSize() << QRect(0, 0, 10, 10) << QRect();
    }
    void pixels()
    {
        QFETCH(QRect, desktop);
        QFETCH(QSize, image);
        QFETCH(QRect, region);
        QFETCH(QRect, pixels);
        const QRect got = screenshotPixels(desktop, image, region);
        if (pixels.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(QStringLiteral("got %1x%2").arg(got.width()).arg(got.height())));
        else
            QCOMPARE(got, pixels);
    }

    // The stage-1 band of a caret near each edge of a display that is not at the origin ends up
    // on that display's pixels of the screenshot, inside the image.
    void bandNearCaret_data()
    {
        QTest::addColumn<QRect>("caret");
        QTest::addColumn<QRect>("pixels");
        // Primary 1440x900 at the origin, a second 1280x1024 display to its right; screenshot at scale 1.
        QTest::newRow("caret in the middle of the second display")
            << QRect(2080, 500, 2, 20) << QRect(1831, 120, 500, 350);
        QTest::newRow("caret at the second display's left edge")
            << QRect(1441, 300, 2, 20) << QRect(1440, 0, 500, 350);
        QTest::newRow("caret at the second display's bottom right")
            << QRect(2715, 1000, 2, 20) << QRect(2220, 620, 500, 350);
        QTest::newRow("caret at the top of the primary")
            << QRect(700, 5, 2, 20) << QRect(451, 0, 500, 350);
    }
    void bandNearCaret()
    {
        QFETCH(QRect, caret);
        QFETCH(QRect, pixels);
        const DisplayList displays{{QStringLiteral("one"), QRect(0, 0, 1440, 900)},
                                      {QStringLiteral("two"), QRect(1440, 0, 1280, 1024)}};
        const QPointF anchor = caretAnchor(caret, displays);
        const platform::Display display = displays.at(QRect(1440, 0, 1280, 1024).contains(anchor.toPoint()) ? 1 : 0);
        const QRect band = capture::truncated(
            capture::cursorRegion(display.geometry.size(), anchor - QPointF(display.geometry.topLeft())));
        const QRect got = screenshotPixels(desktopBounds(displays), QSize(2720, 1024),
                                           band.translated(display.geometry.topLeft()));
        QCOMPARE(got, pixels);
        QVERIFY(QRect(0, 0, 2720, 1024).contains(got));
    }
};

QTEST_GUILESS_MAIN(TestCaretCrop)
#include "tst_caretcrop.moc"
