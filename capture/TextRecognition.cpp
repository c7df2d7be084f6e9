#include "capture/TextRecognition.h"

#include "capture/OcrThreadLimit.h"
#include "capture/TesseractLibrary.h"
#include "log/EventLogger.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include <malloc.h>

namespace capture {

namespace {

using EventType = EventLogger::EventType;

// The trigger keywords, which are no English words: the recogniser is told they exist so that
// one shown on screen is read as written.
constexpr const char *customWords[] = {"vireot", "vireom", "vireox", "vireol", "vireoot"};

// Lines lower than this fraction of the image height are left out (specks, underlines).
constexpr float minimumTextHeight = 0.01f;

// What one recognition found, handed from the worker thread back to the caller's thread, which
// reports it. One value per call, so a call can only ever complete once.
struct Recognition
{
    enum class Outcome {
        Completed,         // lines holds the text lines found, possibly none
        ProcessingFailed,  // the recogniser could not be run at all
        RecognitionFailed, // the recogniser ran and reported failure
        NoResults,         // the recogniser gave no result structure
    };
    Outcome outcome = Outcome::ProcessingFailed;
    QStringList lines;
    QString error;
};

// Writes the custom words to a new temporary file for an engine to read while it initialises;
// the file is removed when the returned object goes. Null when it could not be written.
std::unique_ptr<QTemporaryFile> writeUserWordsFile()
{
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/vireot-user-words-XXXXXX"));
    if (!file->open())
        return nullptr;
    for (const char *word : customWords) {
        file->write(word);
        file->write("\n");
    }
    if (!file->flush())
        return nullptr;
    return file;
}

// The worker threads of recognition. Two threads let an overlapping second capture run without
// waiting for the first. They stay (an idle thread costs little); the engines are what is released.
struct RecognitionPool : QThreadPool
{
    RecognitionPool()
    {
        setMaxThreadCount(2);
        setExpiryTimeout(-1);
    }
};

std::atomic<QThreadPool *> pool{nullptr};

QThreadPool &recognitionPool()
{
    static QThreadPool *const created = [] {
        pool = new RecognitionPool;
        return pool.load();
    }();
    return *created;
}

// Engines exist only once the library is loaded, so their deleter finds it there.
struct EngineDeleter
{
    void operator()(TessBaseAPI *engine) const { tesseractLibrary(nullptr)->destroy(engine); }
};
using Engine = std::unique_ptr<TessBaseAPI, EngineDeleter>;

// Every engine, owned here. An engine is used by one recognition at a time: taken from `idle` (or
// loaded) for it and given back after it; kept while any hold exists, released otherwise.
struct Engines
{
    std::mutex mutex;
    int holds = 0;
    int inUse = 0;        // loading or recognising
    bool warming = false; // a load for the holds is queued or running
    std::vector<Engine> idle;
};

Engines &engines()
{
    static Engines *const instance = new Engines; // emptied by endRecognition(), never destroyed
    return *instance;
}

// Ends engines off the caller's thread (ending one takes a while), then hands the freed memory back
// to the system: it is many small blocks the allocator would otherwise keep.
void releaseEngines(std::vector<Engine> released)
{
    if (released.empty())
        return;
    auto batch = std::make_shared<std::vector<Engine>>(std::move(released));
    auto end = [batch] {
        batch->clear();
        malloc_trim(0);
    };
    if (QThreadPool *workers = pool.load())
        workers->start(std::move(end));
    else
        end(); // at exit, the workers already gone
}

// At exit: waits for the worker threads to finish and ends them, then the engines, while the data
// the engines share inside Tesseract (its dictionary cache, made with the first engine) is still
// there.
void endRecognition()
{
    delete pool.exchange(nullptr);
    Engines &e = engines();
    const std::lock_guard<std::mutex> lock(e.mutex);
    e.idle.clear();
}

// An engine for one recognition on the calling worker thread: an idle one, or a new one
// (100-200 ms). Null with *error set when none could be loaded.
Engine takeEngine(QString *error)
{
    limitOcrThreadsOnThisThread();
    Engines &e = engines();
    {
        const std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.idle.empty()) {
            Engine engine = std::move(e.idle.back());
            e.idle.pop_back();
            ++e.inUse;
            return engine;
        }
        ++e.inUse;
    }
    const auto gaveUp = [&e] {
        const std::lock_guard<std::mutex> lock(e.mutex);
        --e.inUse;
        return nullptr;
    };

    const TesseractLibrary *const tesseract = tesseractLibrary(error);
    if (!tesseract)
        return gaveUp();

    // Tesseract's diagnostics (resolution estimates and the like) are not for the user's console.
    // Where they go is one setting shared by every engine, read whenever one prints: it is
    // written once, before any engine exists, never while another thread may be reading it.
    static std::once_flag quieted;
    std::call_once(quieted, [tesseract] {
        const Engine settings(tesseract->create());
        tesseract->setVariable(settings.get(), "debug_file", "/dev/null");
    });

    std::vector<char *> names;
    std::vector<char *> values;
    const std::unique_ptr<QTemporaryFile> words = writeUserWordsFile();
    QByteArray wordsPath;
    char userWordsFile[] = "user_words_file";
    if (words) {
        wordsPath = QFile::encodeName(words->fileName());
        names.push_back(userWordsFile);
        values.push_back(wordsPath.data());
    }

    Engine engine(tesseract->create());
    if (tesseract->init(engine.get(), nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, names.data(), values.data(),
                        names.size(), FALSE)
        != 0) {
        *error = QStringLiteral("the English recognition data could not be loaded (is tesseract-ocr-eng installed?)");
        return gaveUp();
    }
    tesseract->setPageSegMode(engine.get(), tesseract::PSM_AUTO);
    // Registered after Tesseract's shared data came to be, so it runs before that goes.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(endRecognition); });
    return engine;
}

// Gives an engine back after its recognition: kept warm while held, released otherwise.
void giveBackEngine(Engine engine)
{
    if (!engine)
        return;
    Engines &e = engines();
    {
        const std::lock_guard<std::mutex> lock(e.mutex);
        --e.inUse;
        if (e.holds > 0) {
            e.idle.push_back(std::move(engine));
            return;
        }
    }
    std::vector<Engine> released;
    released.push_back(std::move(engine));
    releaseEngines(std::move(released));
}

// A text line as Tesseract gives it ends in line breaks, which are layout, not text.
QString lineText(const char *utf8)
{
    QString text = QString::fromUtf8(utf8);
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

Recognition recognize(const QImage &source)
{
    Recognition result;
    try {
        if (source.isNull()) {
            result.error = QStringLiteral("the image is empty");
            return result;
        }
        QImage image = source;
        if (image.format() != QImage::Format_RGBA8888_Premultiplied && image.format() != QImage::Format_RGBA8888
            && image.format() != QImage::Format_RGBX8888)
            image.convertTo(QImage::Format_RGBA8888); // bytes R, G, B, A, as Tesseract reads four-byte pixels

        // Given back however this ends; recognition and the iterator below may throw.
        const std::unique_ptr<TessBaseAPI, void (*)(TessBaseAPI *)> engine(
            takeEngine(&result.error).release(), [](TessBaseAPI *used) { giveBackEngine(Engine(used)); });
        if (!engine)
            return result;
        const TesseractLibrary &tesseract = *tesseractLibrary(nullptr);

        tesseract.setImage(engine.get(), image.constBits(), image.width(), image.height(), 4,
                           int(image.bytesPerLine()));
        const int status = tesseract.recognize(engine.get(), nullptr);
        if (status != 0) {
            tesseract.clear(engine.get());
            result.outcome = Recognition::Outcome::RecognitionFailed;
            result.error = QStringLiteral("Tesseract could not recognise the image (status %1)").arg(status);
            return result;
        }

        std::unique_ptr<TessResultIterator, decltype(tesseract.deleteIterator)> it(
            tesseract.iterator(engine.get()), tesseract.deleteIterator);
        if (!it) {
            // Recognition ran but left no result structure at all (a page without text still has
            // one, just empty).
            tesseract.clear(engine.get());
            result.outcome = Recognition::Outcome::NoResults;
            return result;
        }
        const float minimumHeight = minimumTextHeight * float(image.height());
        // On a page without text the iterator stands on nothing: it has no box, no text and no
        // next line, so the loop finds nothing.
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (tesseract.boundingBox(tesseract.pageIterator(it.get()), tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)
                && float(bottom - top) < minimumHeight)
                continue;
            const std::unique_ptr<char, decltype(tesseract.deleteText)> utf8(tesseract.text(it.get(), tesseract::RIL_TEXTLINE),
                                                                             tesseract.deleteText);
            if (!utf8)
                continue;
            const QString text = lineText(utf8.get());
            if (!text.trimmed().isEmpty())
                result.lines.append(text);
        } while (tesseract.next(it.get(), tesseract::RIL_TEXTLINE));
        it.reset(); // before the results it walks are cleared
        tesseract.clear(engine.get());
        result.outcome = Recognition::Outcome::Completed;
    } catch (const std::exception &e) {
        result = {};
        result.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        result = {};
        result.error = QStringLiteral("unknown failure in the recogniser");
    }
    return result;
}

void log(const QPointer<EventLogger> &logger, const QString &message, EventType type)
{
    if (logger)
        logger->log(message, type);
}

} // namespace

QCoro::Task<QString> extractTextFromImageFast(QImage image, QPointer<EventLogger> logger)
{
    return detail::extractTextFromImageFast(std::move(image), std::move(logger), std::make_shared<EnhancementCanvas>());
}

TextRecognitionHold::TextRecognitionHold()
{
    Engines &e = engines();
    bool load = false;
    {
        const std::lock_guard<std::mutex> lock(e.mutex);
        load = e.holds++ == 0 && e.inUse == 0 && e.idle.empty() && !e.warming;
        e.warming = e.warming || load;
    }
    if (load) {
        recognitionPool().start([] {
            Engines &e = engines();
            {
                // By now the holds may be gone (switched off at once), or an engine may be there.
                const std::lock_guard<std::mutex> lock(e.mutex);
                if (e.holds == 0 || e.inUse > 0 || !e.idle.empty()) {
                    e.warming = false;
                    return;
                }
            }
            QString ignored;
            Engine engine = takeEngine(&ignored);
            {
                const std::lock_guard<std::mutex> lock(e.mutex);
                e.warming = false;
            }
            giveBackEngine(std::move(engine));
        });
    }
}

TextRecognitionHold::~TextRecognitionHold()
{
    Engines &e = engines();
    std::vector<Engine> released;
    {
        const std::lock_guard<std::mutex> lock(e.mutex);
        if (--e.holds == 0)
            released.swap(e.idle);
    }
    releaseEngines(std::move(released));
}

int loadedTextRecognitionEngines()
{
    Engines &e = engines();
    const std::lock_guard<std::mutex> lock(e.mutex);
    return e.inUse + int(e.idle.size());
}

namespace detail {

namespace {

// Enhances the image on this thread and starts its recognition on a worker thread. Never throws:
// a failure to start is a recognition that could not be run.
QFuture<Recognition> startRecognition(const QImage &image, EventLogger *logger, EnhancementCanvas &canvas)
{
    try {
        const QImage enhanced = enhanceImageForBetterOCR(image, logger, canvas);
        auto job = [enhanced] { return recognize(enhanced); };
        return QtConcurrent::run(&recognitionPool(), std::move(job));
    } catch (const std::exception &e) {
        Recognition failed;
        failed.error = QString::fromLocal8Bit(e.what());
        return QtFuture::makeReadyFuture(failed);
    }
}

} // namespace

QCoro::Task<QString> extractTextFromImageFast(QImage image, QPointer<EventLogger> logger,
                                              std::shared_ptr<EnhancementCanvas> canvas)
{
    log(logger, QStringLiteral("👁️ Starting FAST OCR with accuracy tuning..."), EventType::Info);

    // One future, one result: the call completes exactly once, back on this thread. (The
    // awaited expression holds no temporary lambda or aggregate: GCC 12 destroys such
    // temporaries twice in coroutines.)
    QFuture<Recognition> running = startRecognition(image, logger.data(), *canvas);
    const Recognition recognition = co_await running;

    switch (recognition.outcome) {
    case Recognition::Outcome::ProcessingFailed:
        log(logger, QStringLiteral("❌ Enhanced OCR processing failed: ") + recognition.error, EventType::Error);
        co_return QString();
    case Recognition::Outcome::RecognitionFailed:
        log(logger, QStringLiteral("❌ Fast OCR failed: ") + recognition.error, EventType::Error);
        co_return QString();
    case Recognition::Outcome::NoResults:
        log(logger, QStringLiteral("⚠️ No text observations found in OCR"), EventType::Warning);
        co_return QString();
    case Recognition::Outcome::Completed:
        break;
    }
    log(logger,
        QStringLiteral("✅ Enhanced OCR completed: extracted %1 text blocks").arg(recognition.lines.size()),
        EventType::Success);
    co_return recognition.lines.join(u' ');
}

} // namespace detail

} // namespace capture
