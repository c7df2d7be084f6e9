// The single-instance guard: where its socket may live, and what a local peer may do to it.
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
