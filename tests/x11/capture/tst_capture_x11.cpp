// Screen text capture on a real X server: the X11 screen source, grabs of real windows, and the
// whole chain with the real recogniser.
#include "../TextWindow.h"
#include "capture/ScreenTextCapture.h"
#include "capture/TextRecognition.h"
#include "platform/x11/X11ScreenSource.h"
#include "support/LogMessages.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {

// Screen access answered by the test; the rest is never asked here.

namespace {
// Only what screen capture uses: access checks and the screen source.
platform::Services servicesWith(std::shared_ptr<platform::AccessChecks> access,
                                std::shared_ptr<platform::ScreenSource> screens)
{
    platform::Services services;
    services.access = std::move(access);
    services.screenSource = std::move(screens);
    return services;
}
} // namespace

class StubAccess : public platform::AccessChecks
{
public:
    explicit StubAccess(bool screen) : m_screen(screen) {}
    QCoro::Task<platform::InputAccess> checkInputAccess() override { co_return platform::InputAccess{true, {}}; }
    QCoro::Task<bool> hasScreenAccess() override { co_return m_screen; }
    QCoro::Task<platform::ScreenCaptureAttempt> attemptScreenCapture() override
    {
        co_return platform::ScreenCaptureAttempt{platform::ScreenCaptureAttempt::Captured, {}};
    }

private:
    bool m_screen;
};

// The real screen source, counting what is asked of it.
class CountingScreenSource : public platform::x11::X11ScreenSource
{
public:
    QPointF pointerPosition() override
    {
        ++pointerReads;
        return X11ScreenSource::pointerPosition();
    }
    QCoro::Task<platform::ScreenImage> grabRegion(platform::Display display, QRect region) override
    {
        ++grabs;
        return X11ScreenSource::grabRegion(std::move(display), region);
    }
    QCoro::Task<platform::ScreenImage> grabDisplay(platform::Display display) override
    {
        ++grabs;
        return X11ScreenSource::grabDisplay(std::move(display));
    }
    int pointerReads = 0;
    int grabs = 0;
};

using ShownWindow = TextWindow;

void movePointer(int x, int y)
{
    QCOMPARE(QProcess::execute(u"xdotool"_qs, {u"mousemove"_qs, QString::number(x), QString::number(y)}), 0);
    QTRY_COMPARE(QCursor::pos(), QPoint(x, y));
}

// Shows the window and waits until the X server shows its pixels.
void showOnScreen(ShownWindow &window, QRgb probe)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect g = window.geometry();
    QTRY_COMPARE(QGuiApplication::primaryScreen()->grabWindow(0, g.x() + 2, g.y() + 2, 1, 1).toImage().pixel(0, 0),
                 probe);
}

QStringList warningsOf(EventLogger &logger)
{
    QStringList warnings;
    loggedMessages(logger);
    for (auto it = logger.events().crbegin(); it != logger.events().crend(); ++it)
        if (it->type == EventLogger::EventType::Warning)
            warnings << it->message;
    return warnings;
}

} // namespace

class TestCaptureX11 : public QObject
{
    Q_OBJECT

    // Engines stay loaded between the cases, as they do while monitoring is on.
    capture::TextRecognitionHold m_engines;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
    }

    void displaysPrimaryFirst()
    {
        platform::x11::X11ScreenSource source;
        const QList<platform::Display> displays = source.displays();
        QVERIFY(!displays.isEmpty());
        QCOMPARE(displays.first().name, QGuiApplication::primaryScreen()->name());
        QCOMPARE(displays.first().geometry, QRect(0, 0, 1440, 900));
    }

    // Region grabs give exactly the pixels shown there, one per point, other windows included.
    void grabsWhatIsShown()
    {
        ShownWindow window(QRect(100, 120, 200, 100), {}, QColor(200, 30, 40));
        showOnScreen(window, qRgb(200, 30, 40));

        platform::x11::X11ScreenSource source;
        const platform::Display display = source.displays().first();
        const platform::ScreenImage region = QCoro::waitFor(source.grabRegion(display, QRect(90, 110, 40, 30)));
        QVERIFY(region.ok());
        QCOMPARE(region.image.size(), QSize(40, 30));
        QCOMPARE(region.image.pixel(20, 20), qRgb(200, 30, 40)); // inside the window
        QCOMPARE(region.image.pixel(2, 2), qRgb(0, 0, 0));       // the bare desktop beside it

        const platform::ScreenImage whole = QCoro::waitFor(source.grabDisplay(display));
        QVERIFY(whole.ok());
        QCOMPARE(whole.image.size(), QSize(1440, 900));
        QCOMPARE(whole.image.pixel(150, 150), qRgb(200, 30, 40));

        const platform::ScreenImage outside = QCoro::waitFor(source.grabRegion(display, QRect(1400, 880, 100, 50)));
        QVERIFY(!outside.ok());
        QVERIFY(outside.errorDescription.contains(u"not on the display"_qs));
        const platform::ScreenImage gone = QCoro::waitFor(source.grabDisplay({u"HDMI-9"_qs, QRect(0, 0, 10, 10)}));
        QVERIFY(!gone.ok());
        QVERIFY(gone.errorDescription.contains(u"HDMI-9"_qs));
    }

    void pointerPosition()
    {
        platform::x11::X11ScreenSource source;
        movePointer(321, 654);
        QCOMPARE(source.pointerPosition(), QPointF(321, 654));
    }

    // A short post shown just above the pointer is read by the first stage.
    void readsThePostAboveThePointer()
    {
        ShownWindow post(QRect(470, 300, 460, 150), {u"Shipping the new release today"_qs, u"Thanks for all the feedback"_qs});
        showOnScreen(post, qRgb(255, 255, 255));
        movePointer(700, 500);

        auto screens = std::make_shared<CountingScreenSource>();
        EventLogger logger;
        capture::ScreenTextCapture capture(servicesWith(std::make_shared<StubAccess>(true), screens), &logger);
        const QString text = QCoro::waitFor(capture.captureScreenForTwitter());

        QCOMPARE(text, u"Shipping the new release today Thanks for all the feedback"_qs);
        const QStringList messages = loggedMessages(logger);
        QCOMPARE(messages.mid(0, 4), (QStringList{u"📍 Starting CURSOR-BASED smart region capture..."_qs,
                                                   u"📍 Cursor anchor: (700, 500)"_qs,
                                                   u"📱 Smart region: (450, 100) 500x350"_qs,
                                                   u"✅ Cursor-based region captured (500x350) - ULTRA FAST"_qs}));
        QCOMPARE(messages.mid(messages.size() - 2),
                 (QStringList{u"✅ Cursor-based OCR extracted 58 characters"_qs,
                              u"📄 Post content: Shipping the new release today Thanks for all the feedback..."_qs}));
        QCOMPARE(screens->grabs, 1);
    }

    // With nothing readable anywhere, every stage runs and reports in turn.
    void nothingReadableAnywhere()
    {
        // A plain window under the pointer, on the otherwise bare desktop.
        ShownWindow plain(QRect(400, 200, 600, 400), {}, QColor(235, 235, 235));
        showOnScreen(plain, qRgb(235, 235, 235));
        movePointer(700, 500);

        auto screens = std::make_shared<CountingScreenSource>();
        EventLogger logger;
        capture::ScreenTextCapture capture(servicesWith(std::make_shared<StubAccess>(true), screens), &logger);
        QCOMPARE(QCoro::waitFor(capture.captureScreenForTwitter()), u"No text content detected in screen capture"_qs);
        QCOMPARE(warningsOf(logger), (QStringList{u"⚠️ No text in cursor region, trying larger area"_qs,
                                                  u"⚠️ Larger cursor region failed, using full screen fallback"_qs,
                                                  u"⚠️ No text found in full screen capture"_qs}));
        QVERIFY(loggedMessages(logger).contains(u"✅ Full screen fallback captured (800x600)"_qs));
        QCOMPARE(screens->grabs, 3);
    }

    void withoutScreenAccess()
    {
        auto screens = std::make_shared<CountingScreenSource>();
        EventLogger logger;
        capture::ScreenTextCapture capture(servicesWith(std::make_shared<StubAccess>(false), screens), &logger);
        QCOMPARE(QCoro::waitFor(capture.captureScreenForTwitter()), u"Error: Screen recording permission required"_qs);
        QCOMPARE(loggedMessages(logger), QStringList{u"❌ Screen recording permission required for Twitter mode"_qs});
        QCOMPARE(screens->grabs, 0);
        QCOMPARE(screens->pointerReads, 0);
    }
};

QTEST_MAIN(TestCaptureX11)
#include "tst_capture_x11.moc"
