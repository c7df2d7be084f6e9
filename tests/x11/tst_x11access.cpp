// The checks that stand in for the accessibility and screen-recording permissions, against the
// private X server, servers started without RECORD or XTEST, no server, and a Wayland session.
#include "engine/KeyboardMonitor.h"
#include "platform/x11/X11AccessChecks.h"
#include "platform/x11/X11Services.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using platform::ScreenCaptureAttempt;

namespace {

// A further Xvfb started without one extension, on a display it picks itself. Ready once it
// lets its screen be read: the display number comes before the server answers requests. It
// never resets (by default Xvfb resets whenever its last client leaves, and a connection made
// during the reset fails, which the checks would report as missing access).
class StrippedServer
{
public:
    explicit StrippedServer(const QString &extension)
    {
        m_process.start(QStringLiteral("Xvfb"),
                        {u"-displayfd"_qs, u"1"_qs, u"-noreset"_qs, u"-extension"_qs, extension, u"-screen"_qs, u"0"_qs,
                         u"320x200x24"_qs, u"-nolisten"_qs, u"tcp"_qs});
        if (!m_process.waitForStarted() || !QTest::qWaitFor([&] { return m_process.canReadLine(); }, 30000))
            return;
        const QString name = u':' + QString::fromLatin1(m_process.readLine().trimmed());
        const QByteArray saved = qgetenv("DISPLAY");
        qputenv("DISPLAY", name.toLocal8Bit());
        if (QTest::qWaitFor([] { return platform::x11::X11AccessChecks::screenAccessNow(); }, 30000))
            display = name;
        qputenv("DISPLAY", saved);
    }
    ~StrippedServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString display;

private:
    QProcess m_process;
};

} // namespace

class TestX11Access : public QObject
{
    Q_OBJECT

    QByteArray savedDisplay;

private slots:
    void initTestCase() { savedDisplay = qgetenv("DISPLAY"); }
    void cleanup()
    {
        qputenv("DISPLAY", savedDisplay);
        qunsetenv("WAYLAND_DISPLAY");
    }

    void checks_data()
    {
        QTest::addColumn<QString>("setting"); // how the session differs from the private server
        QTest::addColumn<QString>("problem"); // empty: input access
        QTest::addColumn<bool>("screen");
        QTest::addColumn<int>("capture");

        QTest::newRow("the private X server") << QString() << QString() << true << int(ScreenCaptureAttempt::Captured);
        // Xvfb switches RECORD and XTEST off together.
        QTest::newRow("server without RECORD and XTEST")
            << u"server -extension RECORD"_qs << u"the X server has no RECORD extension, which observing keys needs"_qs
            << true << int(ScreenCaptureAttempt::Captured);
        QTest::newRow("no server at the display") << u"DISPLAY=:4242"_qs << u"cannot connect to the X11 display :4242"_qs
                                                  << false << int(ScreenCaptureAttempt::Failed);
        QTest::newRow("DISPLAY not set") << u"DISPLAY="_qs << u"no X11 display: DISPLAY is not set"_qs << false
                                         << int(ScreenCaptureAttempt::Failed);
        QTest::newRow("Wayland session")
            << u"WAYLAND_DISPLAY=wayland-0"_qs
            << u"this is a Wayland session, where one application cannot observe or type into another; log in to an "
               u"X11 session to use Vireot"_qs
            << false << int(ScreenCaptureAttempt::Failed);
    }
    void checks()
    {
        QFETCH(QString, setting);
        QFETCH(QString, problem);
        QFETCH(bool, screen);
        QFETCH(int, capture);

        std::unique_ptr<StrippedServer> server;
        if (setting.startsWith(u"server -extension ")) {
            server = std::make_unique<StrippedServer>(setting.section(u' ', 2));
            QVERIFY(!server->display.isEmpty());
            qputenv("DISPLAY", server->display.toLocal8Bit());
        } else if (setting.contains(u'=')) {
            qputenv(setting.section(u'=', 0, 0).toLocal8Bit(), setting.section(u'=', 1).toLocal8Bit());
        }

        platform::x11::X11AccessChecks access;
        const platform::InputAccess input = QCoro::waitFor(access.checkInputAccess());
        QCOMPARE(input.problem, problem);
        QCOMPARE(input.granted, problem.isEmpty());
        QCOMPARE(QCoro::waitFor(access.hasScreenAccess()), screen);
        const ScreenCaptureAttempt attempt = QCoro::waitFor(access.attemptScreenCapture());
        QCOMPARE(int(attempt.outcome), capture);
        QCOMPARE(attempt.errorDescription.isEmpty(), capture == ScreenCaptureAttempt::Captured);

        // A keyboard monitor takes its flags from these checks, once they have answered.
        // (Without the accessibility service, whose own check would outlive this test.)
        platform::Services services = platform::x11::createServices();
        services.accessibility = nullptr;
        KeyboardMonitor monitor(services, u"k"_qs);
        QSignalSpy checked(&monitor, &KeyboardMonitor::permissionsChecked);
        QVERIFY(checked.wait(30000));
        QCOMPARE(monitor.hasAccessibilityPermission(), problem.isEmpty());
        QCOMPARE(monitor.hasScreenPermission(), screen);
    }
};

QTEST_GUILESS_MAIN(TestX11Access)
#include "tst_x11access.moc"
