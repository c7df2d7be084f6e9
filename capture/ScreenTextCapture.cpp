#include "capture/ScreenTextCapture.h"

#include "capture/CaptureGeometry.h"
#include "capture/TextRecognition.h"
#include "log/EventLogger.h"

#include <QPainter>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <exception>
#include <optional>

namespace capture {

using EventType = EventLogger::EventType;
using platform::Display;
using platform::ScreenImage;

struct ScreenTextCapture::State
{
    std::shared_ptr<platform::AccessChecks> access;
    std::shared_ptr<platform::ScreenSource> screens;
    QPointer<EventLogger> logger;

    void log(const LogText &message, EventType type = EventType::Info) const
    {
        if (logger)
            logger->log(message, type);
    }
};

namespace {

using StatePtr = std::shared_ptr<const ScreenTextCapture::State>;

QString describe(const ScreenImage &grab)
{
    return grab.errorDescription.isEmpty() ? QStringLiteral("the screen source returned no image")
                                           : grab.errorDescription;
}

QString exceptionText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

// A grab whose failures, thrown or reported, all come back as a ScreenImage without an image.
QCoro::Task<ScreenImage> grabRegion(StatePtr state, Display display, QRect region)
{
    ScreenImage grab;
    try {
        if (region.isEmpty())
            grab.errorDescription = QStringLiteral("the capture region is empty");
        else
            grab = co_await state->screens->grabRegion(display, region);
    } catch (const std::exception &e) {
        grab = {{}, exceptionText(e)};
    }
    // One pixel per point, whatever the display's scale.
    if (grab.ok() && grab.image.size() != region.size())
        grab.image = grab.image.scaled(region.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    co_return grab;
}

QCoro::Task<ScreenImage> grabDisplay(StatePtr state, Display display)
{
    ScreenImage grab;
    try {
        grab = co_await state->screens->grabDisplay(display);
    } catch (const std::exception &e) {
        grab = {{}, exceptionText(e)};
    }
    co_return grab;
}

QString sizeText(const QImage &image)
{
    return QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

QString regionText(const QRectF &rect)
{
    const QRect r = truncated(rect);
    return QStringLiteral("(%1, %2) %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QCoro::Task<QString> fullScreen(StatePtr state, QPointF pointer)
{
    state->log(QStringLiteral("🖥️ Final fallback: full screen capture"));

    const QList<Display> displays = state->screens ? state->screens->displays() : QList<Display>();
    if (displays.isEmpty())
        co_return QStringLiteral("Error: Unable to capture screen");

    const Display display = displayAt(displays, pointer);
    const ScreenImage grab = co_await grabDisplay(state, display);
    if (!grab.ok()) {
        const QString description = describe(grab);
        state->log(QStringLiteral("❌ Full screen capture failed: ") + description, EventType::Error);
        co_return QStringLiteral("Error: Screen capture failed - ") + description;
    }
    const QImage image = scaledToFullScreenImage(grab.image);
    state->log(QStringLiteral("✅ Full screen fallback captured (%1)").arg(sizeText(image)), EventType::Success);

    const QString text = co_await extractTextFromImageFast(image, state->logger);
    if (!text.isEmpty()) {
        state->log(QStringLiteral("✅ Full screen OCR: %1 characters").arg(characterCount(text)), EventType::Success);
        co_return text;
    }
    state->log(QStringLiteral("⚠️ No text found in full screen capture"), EventType::Warning);
    co_return noTextNotice;
}

QCoro::Task<QString> largerRegion(StatePtr state, QPointF anchor, Display display, QPointF pointer)
{
    state->log(QStringLiteral("📱 Trying LARGER cursor-based region..."));
    const QRectF rect = largerCursorRegion(display.geometry.size(), anchor);
    state->log(QStringLiteral("📱 Larger cursor region: ") + regionText(rect));

    const ScreenImage grab = co_await grabRegion(state, display, truncated(rect));
    if (!grab.ok()) {
        state->log(QStringLiteral("❌ Larger cursor region failed: ") + describe(grab), EventType::Error);
        co_return co_await fullScreen(state, pointer);
    }
    state->log(QStringLiteral("✅ Larger cursor region captured (%1)").arg(sizeText(grab.image)), EventType::Success);

    const QString text = co_await extractTextFromImageFast(grab.image, state->logger);
    if (!text.isEmpty()) {
        state->log(QStringLiteral("✅ Larger cursor region successful: %1 chars").arg(characterCount(text)),
                   EventType::Success);
        co_return text;
    }
    state->log(QStringLiteral("⚠️ Larger cursor region failed, using full screen fallback"), EventType::Warning);
    co_return co_await fullScreen(state, pointer);
}

QCoro::Task<QString> cursorRegionChain(StatePtr state)
{
    platform::ScreenAccess access;
    if (state->access)
        access = co_await state->access->checkScreenAccess();
    if (!access.granted && !access.canAsk) {
        state->log(QStringLiteral("❌ Screen recording permission required for Twitter mode"), EventType::Error);
        if (!access.problem.isEmpty())
            state->log(QStringLiteral("⚠️ Screen access unavailable: ") + access.problem, EventType::Warning);
        co_return QStringLiteral("Error: Screen recording permission required");
    }
    // The desktop asks the user once (its own dialog); the first grab waits for the answer.
    if (!access.granted)
        state->log(QStringLiteral("🔐 The desktop now asks once whether Vireot may take screenshots: choose Allow "
                                  "to let it read the screen near the caret"),
                   EventType::Warning);
    state->log(QStringLiteral("📍 Starting CURSOR-BASED smart region capture..."));

    // The pointer is read once; every stage of this call works from it.
    const QPointF pointer = state->screens ? state->screens->pointerPosition() : QPointF();
    state->log(QStringLiteral("📍 Cursor anchor: (%1, %2)").arg(truncated(pointer.x())).arg(truncated(pointer.y())));

    const QList<Display> displays = state->screens ? state->screens->displays() : QList<Display>();
    if (displays.isEmpty()) {
        state->log(QStringLiteral("❌ No display found"), EventType::Error);
        co_return QStringLiteral("Error: No display available");
    }
    // The display the pointer is on, with the pointer in that display's own coordinates (the
    // same numbers on a single display at the origin).
    const Display display = displayAt(displays, pointer);
    const QPointF anchor = pointer - QPointF(display.geometry.topLeft());

    const QRectF rect = cursorRegion(display.geometry.size(), anchor);
    state->log(QStringLiteral("📱 Smart region: ") + regionText(rect));

    const ScreenImage grab = co_await grabRegion(state, display, truncated(rect));
    if (!grab.ok()) {
        state->log(QStringLiteral("❌ Cursor-based capture failed: ") + describe(grab), EventType::Error);
        co_return co_await fullScreen(state, pointer);
    }
    state->log(QStringLiteral("✅ Cursor-based region captured (%1) - ULTRA FAST").arg(sizeText(grab.image)),
               EventType::Success);

    const QString text = co_await extractTextFromImageFast(grab.image, state->logger);
    if (!text.isEmpty()) {
        state->log(QStringLiteral("✅ Cursor-based OCR extracted %1 characters").arg(characterCount(text)),
                   EventType::Success);
        state->log(QStringLiteral("📄 Post content: ") + EventLogger::Private{firstCharacters(text, 100), {}, u"..."_qs});
        co_return text;
    }
    state->log(QStringLiteral("⚠️ No text in cursor region, trying larger area"), EventType::Warning);
    co_return co_await largerRegion(state, anchor, display, pointer);
}

// Runs one operation, turning anything it throws into an error result.
template <typename Operation>
QCoro::Task<QString> guarded(StatePtr state, Operation operation)
{
    std::optional<QString> result;
    QString description;
    try {
        result = co_await operation(state);
    } catch (const std::exception &e) {
        description = exceptionText(e);
    }
    if (result)
        co_return *result;
    state->log(QStringLiteral("❌ Full screen capture failed: ") + description, EventType::Error);
    co_return QStringLiteral("Error: Screen capture failed - ") + description;
}

} // namespace

ScreenTextCapture::ScreenTextCapture(const platform::Services &services, EventLogger *logger)
    : m_state(std::make_shared<State>(State{services.access, services.screenSource, logger}))
{
}

ScreenTextCapture::~ScreenTextCapture() = default;

EventLogger *ScreenTextCapture::logger() const
{
    return m_state->logger;
}

void ScreenTextCapture::setLogger(EventLogger *logger)
{
    m_state->logger = logger;
}

QCoro::Task<QString> ScreenTextCapture::captureScreenForTwitter()
{
    return guarded(m_state, [](StatePtr state) { return cursorRegionChain(std::move(state)); });
}

QCoro::Task<QString> ScreenTextCapture::captureLargerCursorRegion(QPointF anchor, Display display)
{
    // The pointer in global coordinates, for the display choice of the full-screen fallback.
    const QPointF pointer = anchor + QPointF(display.geometry.topLeft());
    return guarded(m_state, [anchor, display, pointer](StatePtr state) {
        return largerRegion(std::move(state), anchor, display, pointer);
    });
}

QCoro::Task<QString> ScreenTextCapture::captureFullScreen()
{
    return guarded(m_state, [](StatePtr state) {
        const QPointF pointer = state->screens ? state->screens->pointerPosition() : QPointF();
        return fullScreen(std::move(state), pointer);
    });
}

Display displayAt(const QList<Display> &displays, QPointF pointer)
{
    const QPoint point(truncated(pointer.x()), truncated(pointer.y()));
    for (const Display &display : displays) {
        if (display.geometry.contains(point))
            return display;
    }
    return displays.first();
}

QImage scaledToFullScreenImage(const QImage &image)
{
    if (image.size() == fullScreenImageSize)
        return image;
    const QImage scaled = image.scaled(fullScreenImageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.size() == fullScreenImageSize)
        return scaled;
    QImage framed(fullScreenImageSize, QImage::Format_RGB32);
    framed.fill(Qt::black);
    QPainter painter(&framed);
    painter.drawImage((fullScreenImageSize.width() - scaled.width()) / 2,
                      (fullScreenImageSize.height() - scaled.height()) / 2, scaled);
    return framed;
}

qsizetype characterCount(const QString &text)
{
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstCharacters(const QString &text, qsizetype n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace capture
