// A keyring that takes every call and never answers (a locked keyring whose password prompt is
// left open), on a private session bus: signing in ends at the call's deadline saying so, and
// quitting while a keyring write hangs ends within the time quitting may take.
#include "auth/ClerkClient.h"
#include "servers/ClerkFapiStandIn.h"
#include "servers/clerk/PrivateKeyring.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace auth;

class TestSilentKeyring : public QObject
{
    Q_OBJECT

private:
    PrivateKeyring keyring{PrivateKeyring::Service::Silent};
    ClerkFapiStandIn standIn;

    // Waits until the silent service has taken more calls than `before`.
    bool keyringCalled(qsizetype before)
    {
        QElapsedTimer waited;
        waited.start();
        while (keyring.silentServiceOutput().count(u"call "_qs) <= before) {
            if (waited.hasExpired(20000))
                return false;
            QTest::qWait(20);
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QString problem;
        QVERIFY2(keyring.start(&problem), qPrintable(problem));
        QVERIFY(standIn.start());
    }

    void signInEndsAtItsDeadline()
    {
        standIn.addUser({u"ada@example.com"_qs}, u"correct horse"_qs);
        const qsizetype before = keyring.silentServiceOutput().count(u"call "_qs);
        auto client = std::make_unique<ClerkClient>();
        client->configure(standIn.publishableKey(), false, u"app.vireot.Test.silent"_qs); // the keyring store
        client->setCallTimeout(std::chrono::milliseconds(1500));
        const auto result = QCoro::waitFor(client->signIn(u"ada@example.com"_qs, u"correct horse"_qs));
        QCOMPARE(result.errorDescription(),
                 u"The keyring did not answer in time; it may be locked and waiting for its password."_qs);
        QVERIFY(!client->isSignedIn());
        QVERIFY2(keyringCalled(before), qPrintable(keyring.silentServiceOutput()));
        client.reset(); // the keyring's job lives on; its late answer finds no client
        QTest::qWait(100);
    }

    void quitWhileAKeyringWriteHangs_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("stuckTeardown");
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGTERM, a service thread stuck in the teardown") << SIGTERM << true;
    }
    void quitWhileAKeyringWriteHangs()
    {
#ifndef VIREOT_QUIT_PROBE
        QSKIP("the application is not built here");
#else
        QFETCH(int, signal);
        QFETCH(bool, stuckTeardown);
        const qsizetype before = keyring.silentServiceOutput().count(u"call "_qs);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, QString::fromLatin1(keyring.address()));
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        probe.setProcessEnvironment(environment);
        probe.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(VIREOT_QUIT_PROBE),
                    stuckTeardown ? QStringList{u"--stuck-teardown"_qs} : QStringList{});
        QVERIFY(probe.waitForStarted(5000));
        QString output;
        while (!output.contains(u"🔐 storing\n"_qs)) {
            QVERIFY2(probe.state() == QProcess::Running, qPrintable(output));
            probe.waitForReadyRead(100);
            output += QString::fromUtf8(probe.readAllStandardOutput());
        }
        // The write, and the stuck thread's call, are with the keyring, which keeps them.
        QVERIFY2(keyringCalled(before + (stuckTeardown ? 1 : 0)), qPrintable(keyring.silentServiceOutput()));

        QCOMPARE(::kill(pid_t(probe.processId()), signal), 0);
        // Quitting takes at most 2 s from the request, whatever the keyring and the teardown wait on.
        const bool ended = probe.waitForFinished(2000);
        output += QString::fromUtf8(probe.readAllStandardOutput());
        if (!ended) {
            probe.kill();
            probe.waitForFinished(5000);
        }
        QVERIFY2(ended, qPrintable(output));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(output.contains(u"🔐 Waiting for the keyring to finish storing the sign-in\n"_qs), qPrintable(output));
        QCOMPARE(output.contains(u"⏱️ Quitting took longer than it may"_qs), stuckTeardown);
#endif
    }
};

QTEST_GUILESS_MAIN(TestSilentKeyring)
#include "tst_silentkeyring.moc"
