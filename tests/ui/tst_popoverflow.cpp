// The popover's view with the real authentication client against the Clerk stand-in on
// 127.0.0.1, used from the keyboard as a person would: type the email, Return, the password,
// Return; then Space switches monitoring on. Also a failed sign-in, and a new account completed
// with the emailed code.
#include "app/Application.h"
#include "auth/ClerkClient.h"
#include "engine/KeyboardMonitor.h"
#include "log/EventLogger.h"
#include "servers/ClerkFapiStandIn.h"
#include "unit/fakes/FakePlatform.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>

class TestPopoverFlow : public QObject
{
    Q_OBJECT

private:
    ClerkFapiStandIn standIn;
    FakePlatform platform;
    std::unique_ptr<auth::ClerkClient> clerk;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickView> popover;
    std::unique_ptr<KeyboardMonitor> monitor;

    QQuickItem *item(const char *name) const
    {
        return popover->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    EventLogger *logger() const { return qvariant_cast<EventLogger *>(popover->rootObject()->property("logger")); }
    QStringList loggedMessages() const
    {
        QStringList messages;
        for (const auto &event : logger()->events())
            messages.prepend(event.message); // oldest first
        return messages;
    }
    void type(const QString &text)
    {
        for (const char c : text.toLatin1())
            QTest::keyClick(popover.get(), c);
    }
    void press(Qt::Key key) { QTest::keyClick(popover.get(), key); }
    void click(QQuickItem *target, QPointF at = {})
    {
        if (at.isNull())
            at = target->boundingRect().center();
        QTest::mouseClick(popover.get(), Qt::LeftButton, {}, target->mapToScene(at).toPoint());
    }
    bool hasFocus(const char *name) const
    {
        QQuickItem *target = item(name);
        return target && target->hasActiveFocus();
    }
    QString message() const
    {
        QQuickItem *line = item("message");
        return line && line->isVisible() ? line->property("text").toString() : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start());
        standIn.addUser({QStringLiteral("ada@example.com")}, QStringLiteral("correct horse"));
    }

    void init()
    {
        standIn.reset();
        standIn.addUser({QStringLiteral("ada@example.com")}, QStringLiteral("correct horse"));
        clerk = std::make_unique<auth::ClerkClient>();
        clerk->setTokenStore(std::make_shared<auth::MemoryTokenStore>());
        clerk->configure(standIn.publishableKey(), false, QStringLiteral("app.vireot.Test"));
        QVERIFY(QCoro::waitFor(clerk->load()).ok());
        QVERIFY(!clerk->isSignedIn());

        engine = std::make_unique<QQmlEngine>();
        exposeToQml(*engine, clerk.get(), nullptr);
        popover = std::make_unique<QQuickView>(engine.get(), nullptr);
        popover->setTitle(QStringLiteral("Vireot menu"));
        popover->setSource(popoverViewSource());
        QVERIFY2(popover->rootObject(), qPrintable(popover->errors().isEmpty() ? QString() : popover->errors().first().toString()));
        // a monitor with a key and a keyboard, so that switching on succeeds
        monitor = std::make_unique<KeyboardMonitor>(platform.services(), QStringLiteral("test-key"));
        popover->rootObject()->setProperty("keyboardMonitor", QVariant::fromValue(monitor.get()));
        popover->show();
        popover->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(popover.get()));
    }

    void cleanup()
    {
        popover.reset();
        engine.reset();
        monitor.reset();
        clerk.reset();
    }

    void signInFromTheKeyboardThenSwitchOnAndSignOut()
    {
        QCOMPARE(popover->rootObject()->width(), 380);
        QCOMPARE(popover->rootObject()->height(), popover->rootObject()->implicitHeight());
        QVERIFY(hasFocus("email")); // the popover opens ready for typing
        type(QStringLiteral("ada@example.com"));
        press(Qt::Key_Return);
        QVERIFY(hasFocus("password"));
        type(QStringLiteral("correct horse"));
        press(Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(clerk->isSignedIn(), 10000);
        QTRY_VERIFY(item("signedIn"));
        QCOMPARE(item("userLabel")->property("text").toString(), QStringLiteral("ada@example.com"));
        QTRY_VERIFY(hasFocus("monitoringSwitch"));
        press(Qt::Key_Space);
        QVERIFY(monitor->isMonitoring());
        QCOMPARE(item("monitoringSwitch")->findChild<QObject *>(QStringLiteral("badge"))->property("text").toString(),
                 QStringLiteral("ON"));
        QTRY_COMPARE(loggedMessages().constLast(), QStringLiteral("✅ Keyboard monitoring started with built-in API key"));
        QCOMPARE(loggedMessages().mid(0, 2), (QStringList{QStringLiteral("🔗 User authenticated"), QStringLiteral("🔑 API key ready")}));

        click(item("signOutButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!clerk->isSignedIn(), 10000);
        QTRY_VERIFY(!monitor->isMonitoring());
        QTRY_VERIFY(item("signInPanel"));
        QCOMPARE(item("email")->property("text").toString(), QString());
        QTRY_VERIFY(hasFocus("email"));
    }

    void showingThePopoverAgainRepeatsTheAppearanceLines()
    {
        type(QStringLiteral("ada@example.com"));
        press(Qt::Key_Return);
        type(QStringLiteral("correct horse"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(item("signedIn"), 10000);
        QTRY_COMPARE(logger()->rowCount(), 2);
        popover->hide();
        popover->show();
        QTRY_COMPARE(logger()->rowCount(), 4);
        QCOMPARE(loggedMessages().mid(2), (QStringList{QStringLiteral("🔗 User authenticated"), QStringLiteral("🔑 API key ready")}));
    }

    void wrongPasswordShowsWhy()
    {
        type(QStringLiteral("ada@example.com"));
        press(Qt::Key_Return);
        type(QStringLiteral("wrong horse"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(message().startsWith(QStringLiteral("Sign in failed: ")), 10000);
        QVERIFY(message().size() > QStringLiteral("Sign in failed: ").size());
        QVERIFY(!clerk->isSignedIn());
        QVERIFY(!popover->rootObject()->findChild<QObject *>(QStringLiteral("signInPanel"))->property("isLoading").toBool());
    }

    void newAccountCompletedWithTheEmailedCode()
    {
        click(item("modeSwitch"));
        QCOMPARE(item("title")->property("text").toString(), QStringLiteral("Create Account"));
        click(item("email"));
        type(QStringLiteral("grace@example.com"));
        press(Qt::Key_Return);
        type(QStringLiteral("a long new password"));
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(message(), QStringLiteral("Check your email for verification code"), 10000);
        QTRY_VERIFY(hasFocus("verificationCode"));

        type(QStringLiteral("000000"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(message().startsWith(QStringLiteral("Verification failed: ")), 10000);
        QVERIFY(!clerk->isSignedIn());

        item("verificationCode")->setProperty("text", QString());
        type(QStringLiteral("424242")); // the stand-in's code
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(clerk->isSignedIn(), 10000);
        QCOMPARE(clerk->userDisplayText(), QStringLiteral("grace@example.com"));
        QTRY_VERIFY(item("signedIn"));
    }
};

QTEST_MAIN(TestPopoverFlow)
#include "tst_popoverflow.moc"
