#include "log/EventLogger.h"
#include "support/LogMessages.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using EventType = EventLogger::EventType;

// Redirects the process's standard output into a file while alive.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

class TestEventLogger : public QObject
{
    Q_OBJECT

private slots:
    void consoleLine_data()
    {
        QTest::addColumn<EventType>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("ending");
        QTest::newRow("info") << EventType::Info << u"🚀 Process reply command..."_qs << u"] ℹ️ 🚀 Process reply command..."_qs;
        QTest::newRow("success") << EventType::Success << u"done"_qs << u"] ✅ done"_qs;
        QTest::newRow("error") << EventType::Error << u"bad"_qs << u"] ❌ bad"_qs;
        QTest::newRow("warning") << EventType::Warning << u"hm"_qs << u"] ⚠️ hm"_qs;
        QTest::newRow("empty message") << EventType::Info << QString() << u"] ℹ️ "_qs;
    }
    void consoleLine()
    {
        QFETCH(EventType, type);
        QFETCH(QString, message);
        QFETCH(QString, ending);
        EventLogger logger;
        StdoutCapture capture;
        logger.log(message, type);
        const QString printed = capture.text();
        // Printed before the event is stored, as one line with a time that has seconds, no date.
        QVERIFY(logger.events().isEmpty());
        QVERIFY2(printed.endsWith(ending + u'\n'), qPrintable(printed));
        QVERIFY(printed.startsWith(u'['));
        const QString time = printed.mid(1, printed.indexOf(u']') - 1);
        QVERIFY2(QRegularExpression(u"^\\d{1,2}:\\d{2}:\\d{2}( ?[APap]\\.?[Mm]\\.?)?$"_qs).match(time).hasMatch(),
                 qPrintable(time));
        QCOMPARE(loggedMessages(logger), QStringList{message});
        QCOMPARE(logger.events().first().type, type);
    }

    void storesNewestFirstAndCapsAt100()
    {
        EventLogger logger;
        QSignalSpy inserted(&logger, &QAbstractItemModel::rowsInserted);
        for (int i = 1; i <= 101; ++i)
            logger.log(QString::number(i));
        QCOMPARE(logger.rowCount(), 0); // stored only once the logger's thread gets to it
        QCoreApplication::processEvents();
        QCOMPARE(inserted.size(), 101);
        QCOMPARE(logger.rowCount(), 100);
        QCOMPARE(logger.events().first().message, u"101"_qs);
        QCOMPARE(logger.events().last().message, u"2"_qs);
        QCOMPARE(logger.data(logger.index(0), EventLogger::MessageRole).toString(), u"101"_qs);
        QVERIFY(logger.events().last().timeDelta.has_value()); // its delta is kept when the 1st goes
    }

    void firstEventHasNoDelta()
    {
        EventLogger logger;
        logger.log(u"a"_qs);
        logger.log(u"b"_qs);
        QCoreApplication::processEvents();
        QVERIFY(logger.events().at(0).timeDelta.has_value());
        QVERIFY(*logger.events().at(0).timeDelta >= 0.0);
        QVERIFY(!logger.events().at(1).timeDelta);
        QCOMPARE(logger.data(logger.index(1), EventLogger::FormattedTimeDeltaRole).toString(), u"---"_qs);

        logger.clearEvents();
        logger.log(u"c"_qs);
        QCoreApplication::processEvents();
        QCOMPARE(logger.rowCount(), 1);
        QVERIFY(!logger.events().first().timeDelta);
    }

    void clearRemovesEverythingLoggedBefore()
    {
        EventLogger logger;
        logger.log(u"before"_qs);
        logger.clearEvents();
        QCoreApplication::processEvents();
        QCOMPARE(logger.rowCount(), 0);
    }

    void formattedTimeDelta_data()
    {
        QTest::addColumn<double>("delta");
        QTest::addColumn<QString>("text");
        QTest::newRow("quarter second") << 0.25 << u"+250ms"_qs;
        QTest::newRow("under a millisecond") << 0.0004 << u"+0ms"_qs;
        QTest::newRow("just under a second") << 0.9996 << u"+999ms"_qs;
        QTest::newRow("one second") << 1.0 << u"+1.0s"_qs;
        QTest::newRow("two seconds") << 2.0 << u"+2.0s"_qs;
        QTest::newRow("minute and more") << 75.31 << u"+75.3s"_qs;
    }
    void formattedTimeDelta()
    {
        QFETCH(double, delta);
        QFETCH(QString, text);
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German)); // decimal comma locale: still a full stop
        EventLogger::Event event{u"x"_qs, EventType::Info, {}, delta};
        QCOMPARE(event.formattedTimeDelta(), text);
        QLocale::setDefault(saved);
    }

    void logFromAnotherThread()
    {
        EventLogger logger;
        QThread *worker = QThread::create([&logger] {
            for (int i = 0; i < 50; ++i)
                logger.log(u"worker "_qs + QString::number(i), EventType::Warning);
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_COMPARE(logger.rowCount(), 50);
        QCOMPARE(logger.events().first().message, u"worker 49"_qs);
        QCOMPARE(logger.thread(), QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(TestEventLogger)
#include "tst_eventlogger.moc"
