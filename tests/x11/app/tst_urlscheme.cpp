// The vireotmac:// scheme for real: the desktop entry installed by scripts/install-desktop-entry
// into temporary XDG directories, the built vireot running beside a tray (trayer: without one the
// launch would open the main window itself), and xdg-open handing it addresses through a second
// vireot process.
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
#ifndef VIREOT_SOURCE_DIR
#error "VIREOT_SOURCE_DIR must name the source tree"
#endif

class TestUrlScheme : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess trayer;
    QProcess vireot;
    QString output;

    // Runs a program to its end in the test's desktop environment; returns its exit code.
    int run(const QString &program, const QStringList &arguments, int timeout = 15000)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(timeout)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    bool waitForOutput(const QString &line, int timeout = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(line + u'\n')) {
            if (timer.hasExpired(timeout) || vireot.state() != QProcess::Running)
                return false;
            vireot.waitForReadyRead(100);
            output += QString::fromUtf8(vireot.readAllStandardOutput());
        }
        return true;
    }

    qsizetype receivedLines()
    {
        output += QString::fromUtf8(vireot.readAllStandardOutput());
        return output.count(QStringLiteral("🔗 App delegate received URLs: "));
    }

    QStringList visibleWindowsNamed(const QString &pattern)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--name"), pattern});
        xdotool.waitForFinished(5000);
        return QString::fromUtf8(xdotool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList visibleWindowsOfClass(const QString &name)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), name});
        xdotool.waitForFinished(5000);
        return QString::fromUtf8(xdotool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        for (const char *folder : {"data", "config", "runtime"})
            QVERIFY(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        environment = QProcessEnvironment::systemEnvironment();
        // a desktop of its own: no desktop-specific openers, no session bus, private XDG folders
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "KDE_FULL_SESSION", "BROWSER", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        QCOMPARE(run(QStringLiteral(VIREOT_SOURCE_DIR "/scripts/install-desktop-entry"),
                     {QStringLiteral(VIREOT_BINARY)}),
                 0);
        QFile entry(home.filePath(QStringLiteral("data/applications/app.vireot.Vireot.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        QVERIFY(text.contains("MimeType=x-scheme-handler/vireotmac;"));
        QVERIFY(text.contains("Exec=" VIREOT_BINARY " %u"));

        trayer.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        trayer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                      QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                      QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                      QStringLiteral("--transparent"), QStringLiteral("false")});
        QVERIFY(trayer.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsOfClass(QStringLiteral("trayer")).isEmpty(), 10000);

        vireot.setProcessEnvironment(environment);
        vireot.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        vireot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        vireot.start(QStringLiteral(VIREOT_BINARY), {});
        QVERIFY(vireot.waitForStarted(5000));
        QVERIFY(waitForOutput(QStringLiteral("📱 Tray app initialized - OAuth ready")));
    }

    void cleanupTestCase()
    {
        vireot.terminate();
        if (!vireot.waitForFinished(5000))
            vireot.kill();
        trayer.terminate();
        trayer.waitForFinished(5000);
    }

    void anOAuthAddressReachesTheRunningInstance()
    {
        const QString address = QStringLiteral("vireotmac://oauth-callback?code=42");
        QCOMPARE(run(QStringLiteral("xdg-open"), {address}), 0);
        QVERIFY(waitForOutput(QStringLiteral("🔗 App delegate received URLs: [") + address + u']'));
        QVERIFY(waitForOutput(QStringLiteral("🔑 Handling OAuth URL in AppDelegate: ") + address));
        QCOMPARE(vireot.state(), QProcess::Running);
    }

    void mainOpensTheMainWindow()
    {
        QVERIFY(!output.contains(QStringLiteral("No system tray"))); // trayer is one
        QVERIFY(visibleWindowsNamed(QStringLiteral("^Vireot$")).isEmpty());
        QCOMPARE(run(QStringLiteral("xdg-open"), {QStringLiteral("vireotmac://main")}), 0);
        QVERIFY(waitForOutput(QStringLiteral("🔗 App delegate received URLs: [vireotmac://main]")));
        // The delegate asks the desktop for vireotmac://main; it comes back through xdg-open and a
        // second vireot, and the main window scene answers it (well before the shell's own
        // five-second fallback would).
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindowsNamed(QStringLiteral("^Vireot$")).size(), 1, 4000);
        QTest::qWait(300);
        QCOMPARE(receivedLines(), 2);

        // asked again, the window is raised and no second one appears
        QCOMPARE(run(QStringLiteral("xdg-open"), {QStringLiteral("vireotmac://main")}), 0);
        QTRY_COMPARE(receivedLines(), 3);
        QTest::qWait(500);
        QCOMPARE(visibleWindowsNamed(QStringLiteral("^Vireot$")).size(), 1);
    }

    void aSecondStartHandsOverAndEnds()
    {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(run(QStringLiteral(VIREOT_BINARY), {}), 0);
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(vireot.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestUrlScheme)
#include "tst_urlscheme.moc"
