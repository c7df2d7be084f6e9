/*
 * Checks the pointer-anchored screen capture chain: a band around the pointer, then a larger band,
 * then the whole display, each grab followed by text recognition, with a later stage tried when a
 * grab fails or yields no text. A fake screen source hands out scripted grab results in order and
 * records every region asked for, the pointer reads and the display queries, so each test compares
 * the returned text, the exact log lines and the regions. Further cases cover missing access or
 * services, a display that vanishes, truncated anchors, several displays, scaled grabs and an
 * object or logger destroyed mid-call.
 */
#include "capture/ScreenTextCapture.h"
#include "capture/TextRecognition.h"
#include "fakes/FakePlatform.h"
#include "support/LogMessages.h"

#include <QFont>
#include <QPainter>
#include <QtTest>
#include <qcoro/qcorotask.h>

using platform::ScreenImage;

namespace {

QImage render(QSize size, const QStringList &lines, int pixelSize)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = size.height() / 3;
    for (const QString &line : lines) {
        painter.drawText(40, y, line);
        y += pixelSize * 2;
    }
    return image;
}

// Grab results by name: "blank", "error:<description>", or the text one stage's image shows
// ("stage1", "stage2": bands of their size; "screen": a whole 1440 × 900 display).
QList<ScreenImage> script(const QStringList &steps)
{
    QList<ScreenImage> results;
    for (const QString &step : steps) {
        if (step == u"blank")
            results.append({FakeScreenSource::blank(QSize(500, 350)), {}});
        else if (step.startsWith(u"error:"))
            results.append({{}, step.mid(6)});
        else if (step == u"stage1")
            results.append({render(QSize(500, 350), {u"Hello"_qs, u"world"_qs}, 28), {}});
        else if (step == u"stage2")
            results.append({render(QSize(700, 500), {u"Thanks"_qs}, 28), {}});
        else if (step == u"screen")
            results.append({render(QSize(1440, 900), {u"Release notes"_qs}, 64), {}});
    }
    return results;
}

// The expected lines assume the fake's pointer at (700, 600).
const QString start = u"📍 Starting CURSOR-BASED smart region capture..."_qs;
const QString anchor = u"📍 Cursor anchor: (700, 600)"_qs;
// The numbers fit x = 700 − 500/2 = 450 and y = 600 − 400 = 200; anchorTruncation and
// pointerOnASecondDisplay check the same arithmetic with clamping into the display.
const QString smartRegion = u"📱 Smart region: (450, 200) 500x350"_qs;
const QString stage1Captured = u"✅ Cursor-based region captured (500x350) - ULTRA FAST"_qs;
const QString stage1Empty = u"⚠️ No text in cursor region, trying larger area"_qs;
const QString stage2Start = u"📱 Trying LARGER cursor-based region..."_qs;
// Likewise 700 − 700/2 = 350 and 600 − 530 = 70.
const QString largerRegion = u"📱 Larger cursor region: (350, 70) 700x500"_qs;
const QString stage2Captured = u"✅ Larger cursor region captured (700x500)"_qs;
const QString stage2Empty = u"⚠️ Larger cursor region failed, using full screen fallback"_qs;
const QString stage3Start = u"🖥️ Final fallback: full screen capture"_qs;
const QString stage3Captured = u"✅ Full screen fallback captured (800x600)"_qs;
const QString stage3Empty = u"⚠️ No text found in full screen capture"_qs;
// The result text when the chain ends with no text found.
const QString notice = u"No text content detected in screen capture"_qs;

// The three lines of one recognition finding the given number of lines.
QStringList ocr(int blocks)
{
    return {u"👁️ Starting FAST OCR with accuracy tuning..."_qs,
            u"✨ Image enhanced for better OCR (contrast boosted)"_qs,
            u"✅ Enhanced OCR completed: extracted %1 text blocks"_qs.arg(blocks)};
}

const QRect band1(450, 200, 500, 350);
const QRect band2(350, 70, 700, 500);
const QRect wholeDisplay; // how the fake records a whole-display grab

// Reduces the fake's grab records to their regions, for comparing with band1, band2 and
// wholeDisplay.
QList<QRect> regionsOf(const QList<FakeScreenSource::Grab> &grabs)
{
    QList<QRect> regions;
    for (const auto &grab : grabs)
        regions.append(grab.region);
    return regions;
}

} // namespace

class TestScreenTextCapture : public QObject
{
    Q_OBJECT

    // Engines stay loaded between the cases, as they do while monitoring is on.
    capture::TextRecognitionHold m_engines;

private slots:
    void chain_data()
    {
        QTest::addColumn<QStringList>("grabs");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QList<QRect>>("regions");

        // The lines of a stage that grabbed its band and found no text; stage 2 repeats the
        // pattern with its own lines.
        const QStringList throughStage1 = QStringList{start, anchor, smartRegion, stage1Captured} + ocr(0) + QStringList{stage1Empty};
        const QStringList throughStage2 = throughStage1 + QStringList{stage2Start, largerRegion, stage2Captured} + ocr(0) + QStringList{stage2Empty};

        // "Hello" and "world" join with a space into 11 characters; recognition reports two
        // blocks.
        QTest::newRow("text near the pointer")
            << QStringList{u"stage1"_qs} << u"Hello world"_qs
            << QStringList{start, anchor, smartRegion, stage1Captured} + ocr(2)
                   + QStringList{u"✅ Cursor-based OCR extracted 11 characters"_qs, u"📄 Post content: Hello world..."_qs}
            << QList<QRect>{band1};
        // "Thanks" is 6 characters; two regions are grabbed, the first blank.
        QTest::newRow("text in the larger region")
            << QStringList{u"blank"_qs, u"stage2"_qs} << u"Thanks"_qs
            << throughStage1 + QStringList{stage2Start, largerRegion, stage2Captured} + ocr(1)
                   + QStringList{u"✅ Larger cursor region successful: 6 chars"_qs}
            << QList<QRect>{band1, band2};
        // "Release notes" is 13 characters.
        QTest::newRow("text only elsewhere on the screen")
            << QStringList{u"blank"_qs, u"blank"_qs, u"screen"_qs} << u"Release notes"_qs
            << throughStage2 + QStringList{stage3Start, stage3Captured} + ocr(1)
                   + QStringList{u"✅ Full screen OCR: 13 characters"_qs}
            << QList<QRect>{band1, band2, wholeDisplay};
        // Nothing scripted: all three regions are still grabbed and the chain returns the notice.
        QTest::newRow("no text anywhere")
            << QStringList{} << notice
            << throughStage2 + QStringList{stage3Start, stage3Captured} + ocr(0) + QStringList{stage3Empty}
            << QList<QRect>{band1, band2, wholeDisplay};
        // A failed first grab skips the larger band; only band1 and the whole display are grabbed.
        QTest::newRow("stage 1 grab fails: straight to the full screen")
            << QStringList{u"error:BadMatch (invalid parameter attributes)"_qs} << notice
            << QStringList{start, anchor, smartRegion, u"❌ Cursor-based capture failed: BadMatch (invalid parameter attributes)"_qs,
                           stage3Start, stage3Captured} + ocr(0) + QStringList{stage3Empty}
            << QList<QRect>{band1, wholeDisplay};
        // A failed second grab goes on to the full screen, as an empty one does, but with a ❌ line
        // instead of recognition.
        QTest::newRow("stage 2 grab fails")
            << QStringList{u"blank"_qs, u"error:display unplugged"_qs} << notice
            << throughStage1 + QStringList{stage2Start, largerRegion, u"❌ Larger cursor region failed: display unplugged"_qs,
                                           stage3Start, stage3Captured} + ocr(0) + QStringList{stage3Empty}
            << QList<QRect>{band1, band2, wholeDisplay};
        // When the last stage fails the result is an error string, not the notice, and no
        // recognition lines follow.
        QTest::newRow("stage 3 grab fails")
            << QStringList{u"blank"_qs, u"blank"_qs, u"error:out of memory"_qs} << u"Error: Screen capture failed - out of memory"_qs
            << throughStage2 + QStringList{stage3Start, u"❌ Full screen capture failed: out of memory"_qs}
            << QList<QRect>{band1, band2, wholeDisplay};
        // An empty description is replaced by a fixed phrase in both the log line and the result.
        QTest::newRow("grab fails without saying why")
            << QStringList{u"blank"_qs, u"blank"_qs, u"error:"_qs} << u"Error: Screen capture failed - the screen source returned no image"_qs
            << throughStage2 + QStringList{stage3Start, u"❌ Full screen capture failed: the screen source returned no image"_qs}
            << QList<QRect>{band1, band2, wholeDisplay};
    }
    void chain()
    {
        QFETCH(QStringList, grabs);
        QFETCH(QString, result);
        QFETCH(QStringList, messages);
        QFETCH(QList<QRect>, regions);

        FakePlatform fake;
        fake.screens->results = script(grabs);
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);

        QCOMPARE(QCoro::waitFor(capture.captureScreenForTwitter()), result);
        QCOMPARE(loggedMessages(logger), messages);
        QCOMPARE(regionsOf(fake.screens->grabs), regions);
        // The pointer is read once, and both bands come from that one reading.
        QCOMPARE(fake.screens->pointerReads, 1); // once per call
    }

    // Types of the lines that are not plain progress.
    void messageTypes()
    {
        FakePlatform fake;
        fake.screens->results = script({u"error:BadMatch"_qs});
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);
        QCoro::waitFor(capture.captureScreenForTwitter());
        loggedMessages(logger);
        QHash<QString, EventLogger::EventType> types;
        // Lines are keyed by message; a repeated message keeps the type of its last event.
        for (const auto &event : logger.events())
            types.insert(event.message, event.type);
        // Failure lines are Error, capture success Success, an empty result Warning, stage starts
        // Info.
        QCOMPARE(types.value(u"❌ Cursor-based capture failed: BadMatch"_qs), EventLogger::EventType::Error);
        QCOMPARE(types.value(stage3Captured), EventLogger::EventType::Success);
        QCOMPARE(types.value(stage3Empty), EventLogger::EventType::Warning);
        QCOMPARE(types.value(stage3Start), EventLogger::EventType::Info);
    }

    void withoutScreenAccess()
    {
        FakePlatform fake;
        fake.access->screen = false;
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);
        QCOMPARE(QCoro::waitFor(capture.captureScreenForTwitter()), u"Error: Screen recording permission required"_qs);
        QCOMPARE(loggedMessages(logger), QStringList{u"❌ Screen recording permission required for Twitter mode"_qs});
        QCOMPARE(logger.events().first().type, EventLogger::EventType::Error);
        // Without access the call stops before reading the pointer or asking for displays.
        QVERIFY(fake.screens->grabs.isEmpty());
        QCOMPARE(fake.screens->pointerReads, 0);
        QCOMPARE(fake.screens->displayQueries, 0);
    }

    // Where the desktop says why screen access is missing, the log says it too; where the user
    // can still be asked (the portal's one-time consent), the capture goes ahead and says so.
    void screenAccessReasons_data()
    {
        QTest::addColumn<bool>("canAsk");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("grabs");

        const QString required = u"❌ Screen recording permission required for Twitter mode"_qs;
        // A denial logs the requirement line first, then the desktop's reason.
        QTest::newRow("denied, with the reason")
            << false << u"screenshots were denied to Vireot"_qs << u"Error: Screen recording permission required"_qs
            << QStringList{required, u"⚠️ Screen access unavailable: screenshots were denied to Vireot"_qs} << 0;
        // When the user can still be asked, the consent line comes first and the normal chain
        // follows; stage 1 finds text, so there is one grab.
        QTest::newRow("not asked yet: the capture asks")
            << true << u"Vireot has not been allowed to take screenshots yet"_qs << u"Hello world"_qs
            << QStringList{u"🔐 The desktop now asks once whether Vireot may take screenshots: choose Allow to let it "
                           "read the screen near the caret"_qs,
                           start, anchor, smartRegion, stage1Captured}
                   + ocr(2)
                   + QStringList{u"✅ Cursor-based OCR extracted 11 characters"_qs, u"📄 Post content: Hello world..."_qs}
            << 1;
    }
    void screenAccessReasons()
    {
        QFETCH(bool, canAsk);
        QFETCH(QString, problem);
        QFETCH(QString, result);
        QFETCH(QStringList, messages);
        QFETCH(int, grabs);

        FakePlatform fake;
        fake.access->screen = false;
        fake.access->screenCanAsk = canAsk;
        fake.access->screenProblem = problem;
        fake.screens->results = script({u"stage1"_qs});
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);
        QCOMPARE(QCoro::waitFor(capture.captureScreenForTwitter()), result);
        QCOMPARE(loggedMessages(logger), messages);
        QCOMPARE(fake.screens->grabs.size(), grabs);
    }

    void withoutAnyPlatformService()
    {
        EventLogger logger;
        // Default-constructed Services give no access service, which reads as no screen
        // permission.
        capture::ScreenTextCapture capture(platform::Services{}, &logger);
        QCOMPARE(QCoro::waitFor(capture.captureScreenForTwitter()), u"Error: Screen recording permission required"_qs);

        FakePlatform fake;
        platform::Services noScreens = fake.services();
        // With access but no screen source, the two entry points return different errors.
        noScreens.screenSource = nullptr;
        capture::ScreenTextCapture blind(noScreens, &logger);
        QCOMPARE(QCoro::waitFor(blind.captureScreenForTwitter()), u"Error: No display available"_qs);
        QCOMPARE(QCoro::waitFor(blind.captureFullScreen()), u"Error: Unable to capture screen"_qs);
    }

    void withoutDisplay()
    {
        FakePlatform fake;
        // No displays: start and anchor are still logged, so the pointer is read before the
        // display lookup.
        fake.screens->screens.clear();
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);
        QCOMPARE(QCoro::waitFor(capture.captureScreenForTwitter()), u"Error: No display available"_qs);
        QCOMPARE(loggedMessages(logger), (QStringList{start, anchor, u"❌ No display found"_qs}));
        QVERIFY(fake.screens->grabs.isEmpty());
    }

    // The display goes away between stage 1 and stage 3: no message, an error result.
    void displayGoneBeforeTheFullScreen()
    {
        FakePlatform fake;
        // After the first query the display list comes back empty, so stage 3 finds no display,
        // makes no grab and logs nothing more.
        fake.screens->displaysAfterFirstQuery = {{}};
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);
        QCOMPARE(QCoro::waitFor(capture.captureScreenForTwitter()), u"Error: Unable to capture screen"_qs);
        QCOMPARE(loggedMessages(logger).last(), stage3Start);
        QCOMPARE(regionsOf(fake.screens->grabs), (QList<QRect>{band1, band2}));
    }

    // The anchor is logged as the pointer's own numbers, truncated toward zero; the bands are
    // computed from the exact values.
    void anchorTruncation()
    {
        FakePlatform fake;
        fake.screens->pointer = QPointF(100.9, 899.7);
        fake.screens->results = script({u"stage1"_qs});
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);
        QCoro::waitFor(capture.captureScreenForTwitter());
        const QStringList messages = loggedMessages(logger);
        QCOMPARE(messages.at(1), u"📍 Cursor anchor: (100, 899)"_qs);
        // x 100.9 − 250 is below 0 and clamps to 0; y 899.7 − 400 = 499.7 becomes 499.
        QCOMPARE(messages.at(2), u"📱 Smart region: (0, 499) 500x350"_qs);
        QCOMPARE(fake.screens->grabs.first().region, QRect(0, 499, 500, 350));
    }

    // With several displays, the one the pointer is on is read, in its own coordinates.
    void pointerOnASecondDisplay()
    {
        FakePlatform fake;
        fake.screens->screens = {{u"primary"_qs, QRect(0, 0, 1440, 900)}, {u"right"_qs, QRect(1440, 0, 1920, 1080)}};
        // Global x 3340 is 1900 on the display that starts at 1440.
        fake.screens->pointer = QPointF(1440 + 1900, 100);
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);
        QCOMPARE(QCoro::waitFor(capture.captureScreenForTwitter()), notice);
        const QStringList messages = loggedMessages(logger);
        QCOMPARE(messages.at(1), u"📍 Cursor anchor: (3340, 100)"_qs);
        // 1900 − 250 = 1650 would reach past the 1920-pixel width, so x clamps to 1920 − 500 =
        // 1420; y 100 − 400 clamps to 0.
        QCOMPARE(messages.at(2), u"📱 Smart region: (1420, 0) 500x350"_qs);
        // Nothing scripted, so all three stages grab, every one on the display the pointer is
        // over.
        QCOMPARE(fake.screens->grabs.size(), 3);
        for (const auto &grab : fake.screens->grabs)
            QCOMPARE(grab.display, u"right"_qs);
        // The larger band clamps the same way: 1920 − 700 = 1220.
        QCOMPARE(fake.screens->grabs.at(1).region, QRect(1220, 0, 700, 500));
    }

    // A grab that comes back at another scale is brought to one pixel per point.
    void regionAtOnePixelPerPoint()
    {
        FakePlatform fake;
        // A 1000 × 700 grab for the 500 × 350 band, with text at twice the size, as a display at
        // double scale would return.
        fake.screens->results = {{render(QSize(1000, 700), {u"Hello"_qs}, 56), {}}};
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);
        QCOMPARE(QCoro::waitFor(capture.captureScreenForTwitter()), u"Hello"_qs);
        // The logged size is the band's, 500x350, once the image is brought to one pixel per
        // point.
        QCOMPARE(loggedMessages(logger).at(3), stage1Captured);
    }

    void largerRegionAlone()
    {
        FakePlatform fake;
        fake.screens->results = script({u"stage2"_qs});
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);
        const platform::Display display = fake.screens->screens.first();
        // Called directly with its own pointer and display: x 100 − 350 clamps to 0, y 900 − 530 =
        // 370.
        QCOMPARE(QCoro::waitFor(capture.captureLargerCursorRegion(QPointF(100, 900), display)), u"Thanks"_qs);
        QCOMPARE(loggedMessages(logger).mid(0, 2),
                 (QStringList{stage2Start, u"📱 Larger cursor region: (0, 370) 700x500"_qs}));
        QCOMPARE(fake.screens->grabs.first().region, QRect(0, 370, 700, 500));
    }

    void fullScreenAlone()
    {
        FakePlatform fake;
        fake.screens->results = script({u"screen"_qs});
        EventLogger logger;
        capture::ScreenTextCapture capture(fake.services(), &logger);
        QCOMPARE(QCoro::waitFor(capture.captureFullScreen()), u"Release notes"_qs);
        const QStringList expected =
            QStringList{stage3Start, stage3Captured} + ocr(1) + QStringList{u"✅ Full screen OCR: 13 characters"_qs};
        QCOMPARE(loggedMessages(logger), expected);
    }

    // The object may go away while a call is suspended; the call finishes on its own.
    void destroyedDuringACall()
    {
        FakePlatform fake;
        EventLogger logger;
        // Held by unique_ptr so it can be destroyed while its coroutine is suspended.
        auto capture = std::make_unique<capture::ScreenTextCapture>(fake.services(), &logger);
        bool finished = false;
        QString result;
        // The lambda records the result when the task finishes.
        QCoro::connect(capture->captureScreenForTwitter(), this, [&](const QString &text) {
            result = text;
            finished = true;
        });
        // Destroyed while the call is still suspended.
        capture.reset();
        // Recognition is real, so up to 30 seconds are allowed; nothing scripted, so the result is
        // the notice.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        QCOMPARE(result, notice);
    }

    // Without a logger the chain runs the same, silently; a logger that goes away mid-call is
    // simply no longer written to.
    void loggerOptional()
    {
        FakePlatform fake;
        // Constructed without a logger argument.
        capture::ScreenTextCapture silent(fake.services());
        QCOMPARE(QCoro::waitFor(silent.captureScreenForTwitter()), notice);

        auto logger = std::make_unique<EventLogger>();
        capture::ScreenTextCapture capture(fake.services(), logger.get());
        bool finished = false;
        QCoro::connect(capture.captureScreenForTwitter(), this, [&](const QString &) { finished = true; });
        // The logger is destroyed while the call runs; capture.logger() must read back as null
        // afterwards.
        logger.reset();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        QCOMPARE(capture.logger(), nullptr);
    }
};

// QTEST_MAIN rather than the GUI-less form, since render() needs fonts and a painter, which want a
// GUI application object.
QTEST_MAIN(TestScreenTextCapture)
#include "tst_screentextcapture.moc"
