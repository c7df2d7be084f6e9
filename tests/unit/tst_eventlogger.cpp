#include "log/EventLogger.h"
#include "support/LogMessages.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

using EventType = EventLogger::EventType;
using Console = EventLogger::Console;
using Private = EventLogger::Private;

Q_DECLARE_METATYPE(LogText)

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

// Points the process's standard output at a pipe or at a pseudo-terminal while alive, and reads
// what was written there.
class StdoutRedirect
{
public:
    explicit StdoutRedirect(Console console)
    {
        if (console == Console::Terminal) {
            if (openpty(&m_read, &m_write, nullptr, nullptr, nullptr) != 0)
                return;
            termios modes{};
            tcgetattr(m_write, &modes);
            cfmakeraw(&modes); // no "\r\n" for "\n"
            tcsetattr(m_write, TCSANOW, &modes);
        } else if (pipe(m_pipe) == 0) {
            m_read = m_pipe[0];
            m_write = m_pipe[1];
        } else {
            return;
        }
        fcntl(m_read, F_SETFL, O_NONBLOCK);
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_write, STDOUT_FILENO);
    }
    ~StdoutRedirect()
    {
        restore();
        for (int fd : {m_read, m_write})
            if (fd >= 0)
                close(fd);
    }
    bool isOpen() const { return m_saved >= 0; }
    // Everything up to the end of the first line written (a terminal passes it on a moment later).
    QString line()
    {
        restore();
        QByteArray bytes;
        char chunk[4096];
        pollfd readable{m_read, POLLIN, 0};
        while (!bytes.endsWith('\n') && poll(&readable, 1, 10000) > 0) {
            const ssize_t n = read(m_read, chunk, sizeof chunk);
            if (n <= 0)
                break;
            bytes.append(chunk, n);
        }
        return QString::fromUtf8(bytes);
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
    int m_pipe[2] = {-1, -1};
    int m_read = -1;
    int m_write = -1;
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

    // A private piece (typed text, a field's or the screen's text, a reply) is on the console only
    // where the console is a terminal; the window always shows it.
    void privatePieces_data()
    {
        QTest::addColumn<LogText>("message");
        QTest::addColumn<Console>("console");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("shown");
        const LogText keyword = u"✅ Keyword 'vireot' detected. Input: "_qs + Private{u"hello there"_qs, u"'"_qs, u"'"_qs}
            + u" (total: 18 chars)"_qs;
        QTest::newRow("typed text, kept") << keyword << Console::Kept
                                          << u"✅ Keyword 'vireot' detected. Input: (11 characters) (total: 18 chars)"_qs
                                          << u"✅ Keyword 'vireot' detected. Input: 'hello there' (total: 18 chars)"_qs;
        QTest::newRow("typed text, terminal") << keyword << Console::Terminal
                                              << u"✅ Keyword 'vireot' detected. Input: 'hello there' (total: 18 chars)"_qs
                                              << u"✅ Keyword 'vireot' detected. Input: 'hello there' (total: 18 chars)"_qs;
        const LogText empty = u"📝 User input: "_qs + Private{QString(), u"'"_qs, u"'"_qs} + u" (0 chars)"_qs;
        QTest::newRow("empty input, kept") << empty << Console::Kept << u"📝 User input: (0 characters) (0 chars)"_qs
                                           << u"📝 User input: '' (0 chars)"_qs;
        // User-perceived characters: an emoji sequence is one, as in the line's own count.
        const LogText one = u"📝 User input: "_qs + Private{u"👩\u200D💻"_qs, u"'"_qs, u"'"_qs} + u" (1 chars)"_qs;
        QTest::newRow("one character, kept") << one << Console::Kept << u"📝 User input: (1 character) (1 chars)"_qs
                                             << u"📝 User input: '👩\u200D💻' (1 chars)"_qs;
        // A "%1" in the text is text, not a place for an argument.
        const LogText post = u"📄 Post content: "_qs + Private{u"50%1 off"_qs, {}, u"..."_qs};
        QTest::newRow("screen text, kept") << post << Console::Kept << u"📄 Post content: (8 characters)"_qs
                                           << u"📄 Post content: 50%1 off..."_qs;
        QTest::newRow("screen text, terminal") << post << Console::Terminal << u"📄 Post content: 50%1 off..."_qs
                                               << u"📄 Post content: 50%1 off..."_qs;
        const LogText two = Private{u"ab"_qs} + u" and "_qs + Private{u"cde"_qs};
        QTest::newRow("two pieces, kept") << two << Console::Kept << u"(2 characters) and (3 characters)"_qs
                                          << u"ab and cde"_qs;
        QTest::newRow("no private piece") << LogText(u"🎯 Final mode: reply"_qs) << Console::Kept
                                          << u"🎯 Final mode: reply"_qs << u"🎯 Final mode: reply"_qs;
    }
    void privatePieces()
    {
        QFETCH(LogText, message);
        QFETCH(Console, console);
        QFETCH(QString, printed);
        QFETCH(QString, shown);
        QVERIFY(EventLogger::consoleLine(message, EventType::Success, EventLogger::Clock::now(), console)
                    .endsWith(u"] ✅ "_qs + printed));

        EventLogger logger;
        logger.setConsole(console);
        StdoutCapture capture;
        logger.log(message, EventType::Success);
        const QString line = capture.text();
        QVERIFY2(line.endsWith(u"] ✅ "_qs + printed + u'\n'), qPrintable(line));
        QCOMPARE(loggedMessages(logger), QStringList{shown});
    }

    // Without being told, the logger asks where standard output goes now.
    void privatePiecesFollowStandardOutput_data()
    {
        QTest::addColumn<Console>("console");
        QTest::addColumn<QString>("printed");
        QTest::newRow("pipe") << Console::Kept << u"Input: (6 characters) (total: 13 chars)"_qs;
        QTest::newRow("terminal") << Console::Terminal << u"Input: 'secret' (total: 13 chars)"_qs;
    }
    void privatePiecesFollowStandardOutput()
    {
        QFETCH(Console, console);
        QFETCH(QString, printed);
        EventLogger logger;
        StdoutRedirect redirect(console);
        QVERIFY(redirect.isOpen());
        QCOMPARE(EventLogger::standardOutput(), console);
        logger.log(u"Input: "_qs + Private{u"secret"_qs, u"'"_qs, u"'"_qs} + u" (total: 13 chars)"_qs);
        const QString line = redirect.line();
        QVERIFY2(line.endsWith(u"] ℹ️ "_qs + printed + u'\n'), qPrintable(line));
        QCOMPARE(loggedMessages(logger), QStringList{u"Input: 'secret' (total: 13 chars)"_qs});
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
