// The built vireot asked to end by the session, a terminal or `kill`: it quits through its event
// loop, tidies up (its single-instance lock and socket are gone afterwards) and exits with 0.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

#ifndef VIREOT_BINARY
#error "VIREOT_BINARY must name the built vireot"
#endif

// Sends each of three ending signals to the built vireot and checks that it quits cleanly and
// leaves its runtime folder empty.
class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a signal number with the name vireot is expected to print in its quit line.
    void quitsCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << SIGTERM << u"SIGTERM"_qs;
        QTest::newRow("SIGINT") << SIGINT << u"SIGINT"_qs;
        QTest::newRow("SIGHUP") << SIGHUP << u"SIGHUP"_qs;
    }
    void quitsCleanly()
    {
        QFETCH(int, signal);
        QFETCH(QString, name);

        // Each row gets its own home, so a lock or socket left over from an earlier row cannot
        // affect the emptiness check at the end.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        QProcess vireot;
        vireot.setProcessEnvironment(environment);
        // If the test process dies, the kernel kills vireot rather than leaving it running on the
        // display.
        vireot.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        vireot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        vireot.start(QStringLiteral(VIREOT_BINARY), {});
        QVERIFY(vireot.waitForStarted(5000));
        QString output;
        QElapsedTimer timer;
        timer.start();
        // Waits up to 20 s for the startup line; if vireot ends first, the test fails and prints
        // the output so far.
        while (!output.contains(u"📱 Tray app initialized - OAuth ready\n"_qs)) {
            QVERIFY2(!timer.hasExpired(20000) && vireot.state() == QProcess::Running, qPrintable(output));
            vireot.waitForReadyRead(100);
            output += QString::fromUtf8(vireot.readAllStandardOutput());
        }
        // Running as one instance: its lock and socket are in the runtime folder.
        QVERIFY(!QDir(runtime).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));

        // Uses kill() directly because QProcess::terminate can only send SIGTERM, not SIGINT or
        // SIGHUP.
        QCOMPARE(::kill(pid_t(vireot.processId()), signal), 0);
        QVERIFY(vireot.waitForFinished(20000));
        // The quit line may arrive after the last read in the loop, so whatever remains is
        // collected once vireot has exited.
        output += QString::fromUtf8(vireot.readAllStandardOutput());
        // A return from main counts as NormalExit; dying from the signal itself would count as
        // CrashExit.
        QCOMPARE(vireot.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vireot.exitCode(), 0);
        QVERIFY2(output.contains(u"👋 %1 received: quitting Vireot\n"_qs.arg(name)), qPrintable(output));
        // The names of any leftover entries are listed, so a failure shows what was not removed.
        const QStringList left =
            QDir(runtime).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u", ")));
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
