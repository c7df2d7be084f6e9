// The built vireot's command line, where no display is at hand (a terminal on a server, a
// container): --help and --version answer, an unknown option is refused in one line, and a
// start that would open windows says in one line that there is nowhere to show them.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

#ifndef VIREOT_BINARY
#error "VIREOT_BINARY must name the built vireot"
#endif

class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

    // The session's display variables gone, Qt's platform as a user's environment has it
    // (unset), unless the case names one; a runtime folder of its own.
    QProcessEnvironment withoutDisplay(const QString &platform, const QString &display) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        if (!platform.isEmpty())
            environment.insert(u"QT_QPA_PLATFORM"_qs, platform);
        if (!display.isEmpty())
            environment.insert(u"DISPLAY"_qs, display);
        environment.insert(u"XDG_RUNTIME_DIR"_qs, m_home.path());
        environment.insert(u"XDG_CONFIG_HOME"_qs, m_home.filePath(u"config"_qs));
        return environment;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QFile::setPermissions(m_home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("channel"); // where the answer goes: "out" or "err"
        QTest::addColumn<int>("lines");       // how many lines it has; 0: more than one
        QTest::addColumn<QString>("contains");

        QTest::newRow("--help") << QStringList{u"--help"_qs} << QString() << QString() << 0 << u"out"_qs << 0
                                << u"--version"_qs;
        QTest::newRow("-h") << QStringList{u"-h"_qs} << QString() << QString() << 0 << u"out"_qs << 0 << u"addresses"_qs;
        QTest::newRow("--version") << QStringList{u"--version"_qs} << QString() << QString() << 0 << u"out"_qs << 1
                                   << u"Vireot "_qs;
        QTest::newRow("--bogus") << QStringList{u"--bogus"_qs} << QString() << QString() << 2 << u"err"_qs << 1
                                 << u"bogus"_qs;
        QTest::newRow("unknown option after an address")
            << QStringList{u"vireotmac://main"_qs, u"--no-such-thing"_qs} << QString() << QString() << 2 << u"err"_qs
            << 1 << u"no-such-thing"_qs;
        QTest::newRow("plain start") << QStringList{} << QString() << QString() << 1 << u"err"_qs << 1 << u"display"_qs;
        QTest::newRow("an address") << QStringList{u"vireotmac://main"_qs} << QString() << QString() << 1 << u"err"_qs
                                    << 1 << u"display"_qs;
        QTest::newRow("the input method's start")
            << QStringList{u"--ibus"_qs} << QString() << QString() << 1 << u"err"_qs << 1 << u"display"_qs;
        QTest::newRow("xcb named, no DISPLAY")
            << QStringList{} << u"xcb"_qs << QString() << 1 << u"err"_qs << 1 << u"DISPLAY"_qs;
        QTest::newRow("a display nobody serves")
            << QStringList{} << u"xcb"_qs << u":97"_qs << 1 << u"err"_qs << 1 << u":97"_qs;
        QTest::newRow("wayland named, no WAYLAND_DISPLAY")
            << QStringList{} << u"wayland"_qs << QString() << 1 << u"err"_qs << 1 << u"WAYLAND_DISPLAY"_qs;
        QTest::newRow("--ibus-engines") << QStringList{u"--ibus-engines"_qs} << QString() << QString() << 0 << u"out"_qs
                                        << 0 << u"<engines>"_qs;
        QTest::newRow("--ibus-component") << QStringList{u"--ibus-component"_qs, u"/opt/vireot/vireot"_qs} << QString()
                                          << QString() << 0 << u"out"_qs << 0 << u"<exec>'/opt/vireot/vireot' --ibus</exec>"_qs;
    }
    void answersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(int, exitCode);
        QFETCH(QString, channel);
        QFETCH(int, lines);
        QFETCH(QString, contains);

        QProcess vireot;
        vireot.setProcessEnvironment(withoutDisplay(platform, display));
        vireot.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        vireot.start(QStringLiteral(VIREOT_BINARY), arguments);
        QVERIFY(vireot.waitForFinished(30000));
        const QString out = QString::fromUtf8(vireot.readAllStandardOutput());
        const QString err = QString::fromUtf8(vireot.readAllStandardError());
        const QString context = u"stdout: "_qs + out + u"\nstderr: "_qs + err;
        QCOMPARE(vireot.exitStatus(), QProcess::NormalExit);
        QVERIFY2(vireot.exitCode() == exitCode, qPrintable(QString::number(vireot.exitCode()) + u'\n' + context));
        const QString &answer = channel == u"out" ? out : err;
        const QString &other = channel == u"out" ? err : out;
        QVERIFY2(other.isEmpty(), qPrintable(context));
        QVERIFY2(answer.contains(contains), qPrintable(context));
        if (lines == 1) {
            QVERIFY2(answer.endsWith(u'\n') && answer.count(u'\n') == 1, qPrintable(context));
        } else {
            QVERIFY2(answer.count(u'\n') > 1, qPrintable(context));
        }
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
