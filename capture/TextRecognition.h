#pragma once

#include "capture/ImageEnhancement.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class EventLogger;

namespace capture {

// Reads the text shown in an image: enhances it (on the calling thread), recognises it with
// Tesseract (English, LSTM, the trigger keywords as known words) on a worker thread, and
// resumes on the calling thread with the recognised lines, in reading order, joined with single
// spaces. Lines lower than 1% of the image height are left out. Returns the empty string when
// nothing was recognised or anything failed; never throws. Logs to logger if any.
QCoro::Task<QString> extractTextFromImageFast(QImage image, QPointer<EventLogger> logger = {});

// Keeps recognition engines loaded while it exists. Engines take 100-200 ms to load and some
// 14 MiB each, so they are loaded only while someone may need them soon: the first hold starts
// loading one on a worker thread at once (so the first recognition need not wait for it), engines
// are kept between recognitions while any hold exists, and when the last hold goes they are
// released (an engine in use goes when its recognition ends). Without any hold, recognition still
// works, loading an engine for each call. Holds are made and dropped on any thread.
class TextRecognitionHold
{
public:
    TextRecognitionHold();
    ~TextRecognitionHold();
    TextRecognitionHold(const TextRecognitionHold &) = delete;
    TextRecognitionHold &operator=(const TextRecognitionHold &) = delete;
};

// How many recognition engines are kept right now: loading, in use, or idle while held. Engines
// released are no longer counted (their memory goes back on a worker thread). For diagnostics
// and tests.
int loadedTextRecognitionEngines();

namespace detail {
// extractTextFromImageFast() with the enhancement's working bitmap given (tests make it fail).
QCoro::Task<QString> extractTextFromImageFast(QImage image, QPointer<EventLogger> logger,
                                              std::shared_ptr<EnhancementCanvas> canvas);
} // namespace detail

} // namespace capture
