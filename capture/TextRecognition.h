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

// Starts loading a recognition engine on a worker thread, so that the first recognition does
// not pay for it. Optional; harmless when engines are already loaded.
void warmUpTextRecognition();

namespace detail {
// extractTextFromImageFast() with the enhancement's working bitmap given (tests make it fail).
QCoro::Task<QString> extractTextFromImageFast(QImage image, QPointer<EventLogger> logger,
                                              std::shared_ptr<EnhancementCanvas> canvas);
} // namespace detail

} // namespace capture
