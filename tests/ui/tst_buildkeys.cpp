// What the shell tells the views about the keys a build was made with: which are missing or
// not valid, whether sign-in can work, and the notice the views show.
#include "app/BuildKeys.h"

#include <QTest>

class TestBuildKeys : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<QString>("publishableKey");
        QTest::addColumn<QString>("chatKey");
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<bool>("chat");
        QTest::addColumn<QString>("notice");

        const QString valid = QStringLiteral("pk_test_Y2xlcmsuZXhhbXBsZS5jb20k"); // clerk.example.com$
        const QString noPublishable = QStringLiteral("This build has no Clerk publishable key, so signing in cannot work.");
        const QString invalid = QStringLiteral("This build's Clerk publishable key is not valid, so signing in cannot work.");
        const QString noChat = QStringLiteral("This build has no chat API key, so monitoring cannot start.");
        const QString readme = QStringLiteral("The “Configuration” section of README.md tells how to build with ");

        QTest::newRow("both present") << valid << "sk-chat" << true << true << QString();
        QTest::newRow("no publishable key") << QString() << "sk-chat" << false << true << noPublishable + u' ' + readme + "one.";
        QTest::newRow("blank publishable key") << "  " << "sk-chat" << false << true << noPublishable + u' ' + readme + "one.";
        QTest::newRow("publishable key not valid") << "pk_test_not-base64!" << "sk-chat" << false << true
                                                   << invalid + u' ' + readme + "a valid one.";
        QTest::newRow("secret key in its place") << "sk_test_Y2xlcmsuZXhhbXBsZS5jb20k" /* stand-in */ << "sk-chat" << false << true
                                                 << invalid + u' ' + readme + "a valid one.";
        QTest::newRow("no chat key") << valid << QString() << true << false << noChat + u' ' + readme + "one.";
        QTest::newRow("neither") << QString() << QString() << false << false
                                 << noPublishable + u' ' + noChat + u' ' + readme + "them.";
        QTest::newRow("invalid and no chat key") << "pk_live_" << QString() << false << false
                                                 << invalid + u' ' + noChat + u' ' + readme + "them.";
    }

    void verdicts()
    {
        QFETCH(QString, publishableKey);
        QFETCH(QString, chatKey);
        QFETCH(bool, signIn);
        QFETCH(bool, chat);
        QFETCH(QString, notice);

        const BuildKeys keys(publishableKey, chatKey);
        QCOMPARE(keys.signInAvailable(), signIn);
        QCOMPARE(keys.chatAvailable(), chat);
        QCOMPARE(keys.notice(), notice);
        // what the views read is what the object says, and no key travels with it
        QCOMPARE(keys.property("signInAvailable").toBool(), signIn);
        QCOMPARE(keys.property("chatAvailable").toBool(), chat);
        QCOMPARE(keys.property("notice").toString(), notice);
        for (const QString &key : {publishableKey.trimmed(), chatKey})
            if (!key.isEmpty())
                QVERIFY(!keys.notice().contains(key));
    }
};

QTEST_GUILESS_MAIN(TestBuildKeys)
#include "tst_buildkeys.moc"
