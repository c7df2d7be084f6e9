// The single-instance guard: where its socket may live, what a local peer may do to it, and how
// a later start's addresses and launcher activation reach the running instance.
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString appId = QStringLiteral("app.vireot.UnitTest");
}

class TestSingleInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;

private slots:
    void runtimeDirectoryRules_data()
    {
        QTest::addColumn<QString>("directory"); // relative names are made inside a scratch folder
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("kind"); // dir, file, link, missing, foreign
        QTest::addColumn<bool>("usable");
        QTest::newRow("own directory, mode 700") << u"own"_qs << 0700 << u"dir"_qs << true;
        QTest::newRow("unset") << QString() << 0 << u"missing"_qs << false;
        QTest::newRow("relative path") << u"relative"_qs << 0700 << u"relative"_qs << false;
        QTest::newRow("missing") << u"missing"_qs << 0 << u"missing"_qs << false;
        QTest::newRow("a file") << u"file"_qs << 0700 << u"file"_qs << false;
        QTest::newRow("a link to a good directory") << u"link"_qs << 0700 << u"link"_qs << false;
        QTest::newRow("readable by others, 755") << u"open"_qs << 0755 << u"dir"_qs << false;
        QTest::newRow("passable by others, 711") << u"passable"_qs << 0711 << u"dir"_qs << false;
        QTest::newRow("shared sticky, 1777") << u"sticky"_qs << 01777 << u"dir"_qs << false;
        QTest::newRow("another user's") << u"foreign"_qs << 0700 << u"foreign"_qs << false;
    }
    void runtimeDirectoryRules()
    {
        QFETCH(QString, directory);
        QFETCH(int, mode);
        QFETCH(QString, kind);
        QFETCH(bool, usable);
        QVERIFY(scratch.isValid());
        QString path = directory.isEmpty() ? QString() : scratch.filePath(directory);
        const QByteArray native = QFile::encodeName(path);
        if (kind == u"dir" || kind == u"foreign") {
            QVERIFY(QDir().mkpath(path));
            QCOMPARE(chmod(native.constData(), mode_t(mode)), 0);
            if (kind == u"foreign") {
                if (geteuid() != 0)
                    QSKIP("giving a directory to another user needs root");
                QCOMPARE(chown(native.constData(), 65534, 65534), 0);
            }
        } else if (kind == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(chmod(native.constData(), mode_t(mode)), 0);
        } else if (kind == u"link") {
            const QString target = scratch.filePath(u"link-target"_qs);
            QVERIFY(QDir().mkpath(target));
            QCOMPARE(chmod(QFile::encodeName(target).constData(), 0700), 0);
            QVERIFY(QFile::link(target, path));
        } else if (kind == u"relative") {
            path = directory;
        }
        const QString problem = SingleInstance::runtimeDirectoryProblem(path);
        QVERIFY2(problem.isEmpty() == usable, qPrintable(problem));

        // Without a usable directory the process runs unguarded and puts no socket anywhere.
        qputenv("XDG_RUNTIME_DIR", path.toUtf8());
        SingleInstance instance(appId);
        QCOMPARE(instance.unguardedReason().isEmpty(), usable);
        QVERIFY(instance.becomePrimary());
        if (!usable) {
            QVERIFY(instance.socketPath().isEmpty());
            QVERIFY(!QFile::exists(QDir::temp().filePath(appId + u".instance"_qs)));
            QVERIFY(!instance.forwardToPrimary({u"vireotmac://x"_qs}));
        } else {
            QVERIFY(instance.socketPath().startsWith(path + u'/'));
        }
    }

    // A peer that says its addresses and hangs up is heard; one that stays silent past the
    // limit, or sends more than the limit, is dropped unheard.
    void peersAreBounded_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("hangUp");
        QTest::addColumn<bool>("heard");
        QTest::newRow("addresses, then hang up") << QByteArray("vireotmac://a\nvireotmac://b") << true << true;
        QTest::newRow("exactly the limit") << QByteArray(SingleInstance::maxMessageBytes, 'x') << true << true;
        QTest::newRow("holds the connection open") << QByteArray("vireotmac://a") << false << false;
        QTest::newRow("streams past the limit") << QByteArray(SingleInstance::maxMessageBytes + 1024, 'x') << false
                                                << false;
    }
    void peersAreBounded()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, hangUp);
        QFETCH(bool, heard);
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance instance(appId);
        QVERIFY(instance.unguardedReason().isEmpty());
        QVERIFY(instance.becomePrimary());
        QSignalSpy opened(&instance, &SingleInstance::openRequested);

        QLocalSocket peer;
        QSignalSpy gone(&peer, &QLocalSocket::disconnected);
        peer.connectToServer(instance.socketPath());
        QVERIFY(peer.waitForConnected(5000));
        peer.write(message);
        if (hangUp) {
            peer.disconnectFromServer();
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
            QCOMPARE(opened.first().first().toStringList().join(u'\n').toUtf8(), message);
            return;
        }
        // The instance ends the connection itself, within the time limit and some slack.
        QVERIFY(gone.wait(SingleInstance::peerTimeoutMs + 5000));
        QCoreApplication::processEvents();
        QCOMPARE(opened.size(), heard ? 1 : 0);
    }

    // What a later start sends and what the running instance reads from it: the addresses in
    // order, the activation beside them; nothing a start was given can pose as a token, and a
    // token that is not a short run of printable characters never reaches the window system.
    void messagesCarryAddressesAndActivation_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("startupId");
        QTest::addColumn<QStringList>("expectedAddresses");
        QTest::addColumn<QString>("expectedToken");
        QTest::addColumn<QString>("expectedStartupId");

        const QStringList two{u"vireotmac://a"_qs, u"vireotmac://b?c=1"_qs};
        QTest::newRow("addresses only") << two << QString() << QString() << two << QString() << QString();
        QTest::newRow("a plain start with a token") << QStringList{} << u"abc-123_XYZ"_qs << QString() << QStringList{}
                                                    << u"abc-123_XYZ"_qs << QString();
        QTest::newRow("addresses, token and startup id")
            << two << u"t0k3n"_qs << u"launcher-1_TIME42"_qs << two << u"t0k3n"_qs << u"launcher-1_TIME42"_qs;
        QTest::newRow("an address smuggling a token line")
            << QStringList{u"vireotmac://a\nactivation-token=forged"_qs, u"vireotmac://b"_qs} << u"real"_qs << QString()
            << QStringList{u"vireotmac://b"_qs} << u"real"_qs << QString();
        QTest::newRow("token with a space") << QStringList{} << u"two words"_qs << QString() << QStringList{} << QString()
                                            << QString();
        QTest::newRow("token with a control character")
            << QStringList{} << u"tok\u0007en"_qs << u"id\rstartup-id=x"_qs << QStringList{} << QString() << QString();
        QTest::newRow("token beyond 1024 characters")
            << QStringList{} << QString(1025, u'a') << QString(1024, u'b') << QStringList{} << QString()
            << QString(1024, u'b');
        QTest::newRow("token that is not ASCII") << QStringList{} << u"jeton-é"_qs << QString() << QStringList{}
                                                 << QString() << QString();
    }
    void messagesCarryAddressesAndActivation()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, token);
        QFETCH(QString, startupId);
        QFETCH(QStringList, expectedAddresses);
        QFETCH(QString, expectedToken);
        QFETCH(QString, expectedStartupId);

        // through the real socket, as main() sends it
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance primary(appId);
        QVERIFY(primary.becomePrimary());
        QSignalSpy opened(&primary, &SingleInstance::openRequested);
        SingleInstance second(appId);
        QVERIFY(!second.becomePrimary());
        QVERIFY(second.forwardToPrimary(addresses, WindowActivation{token, startupId}));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
        QCOMPARE(opened.first().at(0).toStringList(), expectedAddresses);
        const auto received = opened.first().at(1).value<WindowActivation>();
        QCOMPARE(received.token, expectedToken);
        QCOMPARE(received.startupId, expectedStartupId);
    }

    // The Vireot the desktop starts as its input method takes the running one's place: the
    // running one hears a request to quit (not an address to open) and, once it is gone, the
    // newcomer is the running instance, which a later start finds.
    void inputMethodTakesOver()
    {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        auto *primary = new SingleInstance(appId);
        QVERIFY(primary->becomePrimary());
        QSignalSpy opened(primary, &SingleInstance::openRequested);
        int quitRequests = 0;
        connect(primary, &SingleInstance::takeOverRequested, this, [&] {
            ++quitRequests;
            primary->deleteLater(); // as the application quits in order
        });

        std::atomic<int> taken{-1};
        std::thread newcomer([&taken] {
            SingleInstance inputMethod(appId);
            taken = inputMethod.takeOverFromPrimary(10000) ? 1 : 0;
            // Still the running instance while a later start looks.
            SingleInstance later(appId);
            if (later.becomePrimary())
                taken = 2;
        });
        QTRY_VERIFY_WITH_TIMEOUT(taken != -1, 15000);
        newcomer.join();
        QCOMPARE(taken.load(), 1);
        QCOMPARE(quitRequests, 1);
        QCOMPARE(opened.size(), 0);
    }

    // A take-over line is never read as an address.
    void takeOverIsNoAddress()
    {
        QStringList addresses;
        WindowActivation activation;
        bool takeOver = false;
        SingleInstance::decodeMessage(SingleInstance::takeOverMessage(), &addresses, &activation, &takeOver);
        QVERIFY(takeOver);
        QVERIFY(addresses.isEmpty());
        takeOver = false;
        SingleInstance::decodeMessage(SingleInstance::encodeMessage({u"vireotmac://main"_qs}, {}), &addresses,
                                      &activation, &takeOver);
        QVERIFY(!takeOver);
    }

    // A peer writing the message by hand cannot slip a bad token past the reader either.
    void readerChecksTokens()
    {
        QStringList addresses;
        WindowActivation activation;
        SingleInstance::decodeMessage("vireotmac://a\nactivation-token=bad token\nstartup-id=\x01x\n", &addresses,
                                      &activation);
        QCOMPARE(addresses, QStringList{u"vireotmac://a"_qs});
        QVERIFY(activation.isEmpty());
    }

    // The launcher's values are read from the environment as given, and only acceptable ones.
    void activationFromTheEnvironment()
    {
        qputenv("XDG_ACTIVATION_TOKEN", "from-the-launcher");
        qputenv("DESKTOP_STARTUP_ID", "bad id");
        const WindowActivation activation = WindowActivation::fromEnvironment();
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
        QCOMPARE(activation.token, u"from-the-launcher"_qs);
        QCOMPARE(activation.startupId, QString());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
