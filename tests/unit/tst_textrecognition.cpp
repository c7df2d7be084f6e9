#include "capture/TextRecognition.h"
#include "support/LogMessages.h"

#include <QFont>
#include <QPainter>
#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {

// Black text on white, one line per entry, in a clear sans-serif face, as on a screen.
QImage render(const QStringList &lines, QSize size = QSize(500, 350), int pixelSize = 28)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = 40 + pixelSize;
    for (const QString &line : lines) {
        painter.drawText(30, y, line);
        y += pixelSize * 2;
    }
    return image;
}

QString recognise(const QImage &image, EventLogger *logger,
                  std::shared_ptr<capture::EnhancementCanvas> canvas = std::make_shared<capture::EnhancementCanvas>())
{
    return QCoro::waitFor(capture::detail::extractTextFromImageFast(image, logger, std::move(canvas)));
}

const QString starting = u"👁️ Starting FAST OCR with accuracy tuning..."_qs;
const QString enhanced = u"✨ Image enhanced for better OCR (contrast boosted)"_qs;

QString completed(int blocks)
{
    return u"✅ Enhanced OCR completed: extracted %1 text blocks"_qs.arg(blocks);
}

class NoPixelsCanvas : public capture::EnhancementCanvas
{
public:
    uchar *pixels() override { return nullptr; }
};

} // namespace

class TestTextRecognition : public QObject
{
    Q_OBJECT

    // Engines stay loaded between the cases, as they do while monitoring is on.
    capture::TextRecognitionHold m_engines;

private slots:
    void recognisesRenderedText_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("blocks");
        QTest::newRow("two lines, joined with one space") << QStringList{u"Hello"_qs, u"world"_qs} << u"Hello world"_qs << 2;
        QTest::newRow("nothing shown") << QStringList{} << QString() << 0;
        QTest::newRow("a trigger keyword, as written") << QStringList{u"vireox"_qs} << u"vireox"_qs << 1;
        QTest::newRow("keyword inside a sentence")
            << QStringList{u"Type vireoot to reply"_qs} << u"Type vireoot to reply"_qs << 1;
    }
    void recognisesRenderedText()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, text);
        QFETCH(int, blocks);

        EventLogger logger;
        QCOMPARE(recognise(render(lines), &logger), text);
        QCOMPARE(loggedMessages(logger), (QStringList{starting, enhanced, completed(blocks)}));
        QCOMPARE(logger.events().first().type, EventLogger::EventType::Success);
    }

    // Marks lower than 1% of the image height are no text lines.
    void dropsLinesBelowTheMinimumHeight()
    {
        // 4000 pixels tall: 1% is 40 pixels, more than the 28-pixel line is high.
        EventLogger logger;
        QCOMPARE(recognise(render({u"Hello"_qs}, QSize(500, 4000)), &logger), QString());
        QCOMPARE(loggedMessages(logger).last(), completed(0));
        // The same line on an ordinary image is read.
        QCOMPARE(recognise(render({u"Hello"_qs}), &logger), u"Hello"_qs);
    }

    // When enhancement is impossible, the source image itself is recognised.
    void recognisesTheSourceWhenEnhancementFails()
    {
        EventLogger logger;
        QCOMPARE(recognise(render({u"Hello"_qs, u"world"_qs}), &logger, std::make_shared<NoPixelsCanvas>()),
                 u"Hello world"_qs);
        QCOMPARE(loggedMessages(logger),
                 (QStringList{starting, u"⚠️ Failed to get pixel data, using original image"_qs, completed(2)}));
    }

    // An image that cannot be recognised at all gives the empty string and an error line.
    void emptyImage()
    {
        EventLogger logger;
        QCOMPARE(recognise(QImage(), &logger), QString());
        QCOMPARE(loggedMessages(logger),
                 (QStringList{starting, u"⚠️ Failed to create enhancement context, using original image"_qs,
                              u"❌ Enhanced OCR processing failed: the image is empty"_qs}));
    }

    // Calls overlapping in time each get their own result, on the calling thread.
    void overlappingCalls()
    {
        const QThread *mainThread = QThread::currentThread();
        QStringList results(4);
        QList<const QThread *> threads(4);
        int finished = 0;
        const QStringList words{u"Hello"_qs, u"world"_qs, u"vireom"_qs, u"Thanks"_qs};
        for (int i = 0; i < 4; ++i) {
            QCoro::connect(capture::extractTextFromImageFast(render({words[i]})), this, [&, i](const QString &text) {
                results[i] = text;
                threads[i] = QThread::currentThread();
                ++finished;
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished, 4, 30000);
        QCOMPARE(results, words);
        for (const QThread *thread : threads)
            QCOMPARE(thread, mainThread);
    }

    void silentWithoutLogger()
    {
        QCOMPARE(QCoro::waitFor(capture::extractTextFromImageFast(render({u"Hello"_qs}))), u"Hello"_qs);
    }
};

QTEST_MAIN(TestTextRecognition)
#include "tst_textrecognition.moc"
