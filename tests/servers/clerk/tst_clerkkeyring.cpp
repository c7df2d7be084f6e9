// The client token in a real keyring: gnome-keyring-daemon on a private session bus.
#include "auth/ClerkClient.h"
#include "servers/ClerkFapiStandIn.h"
#include "servers/clerk/PrivateKeyring.h"

#include <QTest>

using namespace auth;

namespace {

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

class TestClerkKeyring : public QObject
{
    Q_OBJECT

private:
    PrivateKeyring keyring;
    ClerkFapiStandIn standIn;

    std::unique_ptr<ClerkClient> makeClient(const QString &service)
    {
        auto client = std::make_unique<ClerkClient>();
        client->configure(standIn.publishableKey(), false, service); // the keyring is the default store
        return client;
    }

private slots:
    void initTestCase()
    {
        QString problem;
        QVERIFY2(keyring.start(&problem), qPrintable(problem));
        QVERIFY(standIn.start());
    }

    void storeRoundTrip()
    {
        KeychainTokenStore store(QStringLiteral("app.vireot.Test.roundTrip"));
        QCOMPARE(await(store.read()), std::nullopt);
        QVERIFY(await(store.write(QStringLiteral("token-1"))));
        QCOMPARE(await(store.read()), QStringLiteral("token-1"));
        QVERIFY(await(store.write(QStringLiteral("token-2"))));

        KeychainTokenStore sameService(QStringLiteral("app.vireot.Test.roundTrip"));
        QCOMPARE(await(sameService.read()), QStringLiteral("token-2"));
        KeychainTokenStore otherService(QStringLiteral("app.vireot.Test.other"));
        QCOMPARE(await(otherService.read()), std::nullopt);

        QVERIFY(await(store.remove()));
        QCOMPARE(await(sameService.read()), std::nullopt);
        QVERIFY(await(store.remove())); // nothing left to remove is fine
    }

    void restartRestoresTheSessionFromTheKeyring()
    {
        const QString service = QStringLiteral("app.vireot.Test.restart");
        const QString userId = standIn.addUser({QStringLiteral("ada@example.com")}, QStringLiteral("correct horse"));
        {
            auto first = makeClient(service);
            QVERIFY(await(first->load()).ok());
            QVERIFY(await(first->signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"))).ok());
        }
        {
            auto restarted = makeClient(service);
            QVERIFY(await(restarted->load()).ok());
            QVERIFY(restarted->isSignedIn());
            QCOMPARE(restarted->session()->user->id, userId);
            QVERIFY(await(restarted->signOut()).ok());
        }
        auto afterSignOut = makeClient(service);
        QVERIFY(await(afterSignOut->load()).ok());
        QVERIFY(!afterSignOut->session());
    }
};

QTEST_GUILESS_MAIN(TestClerkKeyring)
#include "tst_clerkkeyring.moc"
