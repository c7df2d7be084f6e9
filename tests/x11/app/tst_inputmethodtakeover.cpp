// The Vireot the desktop starts as its input method (--input-method) becomes the running one: a
// Vireot the user started before quits in order (exit status 0) and the newcomer serves later
// starts, which hand their addresses to it and end.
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

namespace {

const QString initialized = u"📱 Tray app initialized - OAuth ready\n"_qs;

// Reads the process's output until it holds `text`; false when it ends first or takes too long.
bool waitForOutput(QProcess &process, QString &output, const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text)) {
        if (timer.hasExpired(20000) || process.state() != QProcess::Running)
            return false;
        process.waitForReadyRead(100);
        output += QString::fromUtf8(process.readAllStandardOutput());
    }
    return true;
}

} // namespace

class TestInputMethodTakeOver : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    QProcessEnvironment environment;

    void start(QProcess &process, const QStringList &arguments)
    {
        process.setProcessEnvironment(environment);
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VIREOT_BINARY), arguments);
        QVERIFY(process.waitForStarted(5000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    void inputMethodTakesOver()
    {
        QProcess user;
        start(user, {});
        QString userOutput;
        QVERIFY2(waitForOutput(user, userOutput, initialized), qPrintable(userOutput));

        QProcess inputMethod;
        start(inputMethod, {QStringLiteral("--input-method")});
        QString output;
        QVERIFY2(user.waitForFinished(20000), "the running Vireot did not quit for the input method");
        QCOMPARE(user.exitStatus(), QProcess::NormalExit);
        QCOMPARE(user.exitCode(), 0);
        QVERIFY2(waitForOutput(inputMethod, output, initialized), qPrintable(output));

        // A later start hands over to the input method's Vireot and ends.
        QProcess later;
        start(later, {QStringLiteral("vireotmac://main")});
        QVERIFY(later.waitForFinished(20000));
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(inputMethod.state(), QProcess::Running);

        inputMethod.terminate();
        QVERIFY(inputMethod.waitForFinished(20000));
        QCOMPARE(inputMethod.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestInputMethodTakeOver)
#include "tst_inputmethodtakeover.moc"
