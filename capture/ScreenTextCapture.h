#pragma once

#include "platform/Services.h"

#include <QPointF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class EventLogger;

namespace capture {

// What a capture returns when it found no text on the screen.
inline const QString noTextNotice = QStringLiteral("No text content detected in screen capture");

// Reads the text on the screen near the pointer, for replies to what the user is looking at.
// Stage 1 reads a 500 × 350 point band just above the pointer; when it shows no text, stage 2
// reads a 700 × 500 band; when that shows none either (or a grab fails), stage 3 reads the
// whole display scaled to 800 × 600. Every operation returns one string and never throws: the
// recognised text, "No text content detected in screen capture", or a text beginning "Error: ".
// Logs each step to the attached EventLogger, if any.
//
// The operations run on the calling (main) thread and suspend while grabs and recognition are
// awaited. Each call works on a copy of what it needs, so destroying this object while a call is
// suspended is safe: the call finishes without touching it.
class ScreenTextCapture
{
public:
    // Uses the access checks and the screen source of the services.
    explicit ScreenTextCapture(const platform::Services &services, EventLogger *logger = nullptr);
    ~ScreenTextCapture();

    ScreenTextCapture(const ScreenTextCapture &) = delete;
    ScreenTextCapture &operator=(const ScreenTextCapture &) = delete;

    EventLogger *logger() const;
    // Calls still running report to the new logger from their next message on.
    void setLogger(EventLogger *logger);

    // The whole chain: stage 1, then stage 2, then stage 3 as needed.
    QCoro::Task<QString> captureScreenForTwitter();
    // Stage 2 and, as needed, stage 3, around an anchor in the display's own coordinates.
    QCoro::Task<QString> captureLargerCursorRegion(QPointF anchor, platform::Display display);
    // Stage 3 alone, on the display the pointer is on.
    QCoro::Task<QString> captureFullScreen();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The display a pointer (global coordinates) is on; the first display (the primary) when it is on
// none. displays must not be empty.
platform::Display displayAt(const QList<platform::Display> &displays, QPointF pointer);

// A whole-display image made to fit 800 × 600 pixels: scaled smoothly with its proportions kept,
// centred on black.
QImage scaledToFullScreenImage(const QImage &image);

// The number of user-perceived characters of a text, and its first n of them.
qsizetype characterCount(const QString &text);
QString firstCharacters(const QString &text, qsizetype n);

} // namespace capture
