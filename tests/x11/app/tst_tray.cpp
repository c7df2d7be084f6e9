// The tray icon in a real system tray (trayer, XEmbed) under openbox, clicked with xdotool: the
// popover opens below the icon and closes on a second click or a click elsewhere.
#include "ShellFixture.h"
#include "servers/ClerkFapiStandIn.h"

#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QtMath>

#include <csignal>
#include <sys/prctl.h>

namespace {

void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

void click(const QPoint &point)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()),
                                                  QString::number(point.y()), QStringLiteral("click"),
                                                  QStringLiteral("1")});
}

} // namespace

class TestTray : public QObject
{
    Q_OBJECT

private:
    QProcess trayer;
    ClerkFapiStandIn standIn;
    PrivateDesktop desktop; // no handler for vireotmac until a test registers one
    std::unique_ptr<ShellFixture> shell;

    bool popoverShown() const { return shell->delegate->popover() && shell->delegate->popover()->isVisible(); }

    // Clicks the tray icon and waits until the icon has taken the click. A click the icon never
    // reports (seen once on a loaded machine) is made again, with what was under the pointer.
    bool clickIcon()
    {
        QSystemTrayIcon *icon = shell->delegate->statusItem();
        QSignalSpy activated(icon, &QSystemTrayIcon::activated);
        for (int attempt = 0; attempt < 3; ++attempt) {
            click(icon->geometry().center());
            if (!activated.isEmpty() || activated.wait(5000))
                return true;
            QProcess pointer;
            pointer.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")});
            pointer.waitForFinished(5000);
            qWarning() << "the icon at" << icon->geometry() << "did not take the click; under the pointer:"
                       << pointer.readAllStandardOutput().trimmed();
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        // A tray at the top right of the screen, as on many desktops.
        trayer.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        trayer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                      QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                      QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                      QStringLiteral("--transparent"), QStringLiteral("false")});
        QVERIFY(trayer.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

        QVERIFY(standIn.start());
        standIn.addUser({QStringLiteral("ada@example.com")}, QStringLiteral("correct horse"));
        shell = std::make_unique<ShellFixture>(standIn.publishableKey(), std::make_shared<auth::MemoryTokenStore>(),
                                               std::chrono::seconds(30), QStringLiteral(":/no/such/asset.png"),
                                               ShellFixture::TrayCheck::Real);
        QSignalSpy loaded(shell->delegate.get(), &AppDelegate::clerkLoadFinished);
        QSignalSpy checked(shell->delegate.get(), &AppDelegate::trayChecked);
        shell->delegate->startUp();
        QVERIFY(loaded.wait(10000));
        QVERIFY(checked.count() == 1 || checked.wait(10000));
        // with a tray the launch opens no window: the icon is the way in
        QVERIFY(shell->delegate->trayAvailable());
        QVERIFY(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).isEmpty());
        QCOMPARE(shell->scenes.activationPolicy(), ActivationPolicy::TrayOnly);
        QCOMPARE(shell->delegate->statusItem()->toolTip(), QStringLiteral("Vireot: signed out"));
    }

    void cleanupTestCase()
    {
        shell.reset();
        trayer.terminate();
        trayer.waitForFinished(5000);
    }

    void theIconAppearsInTheTray()
    {
        // embedded in the tray at the top right of the screen
        const auto embedded = [this] {
            const QRect icon = shell->delegate->statusItem()->geometry();
            return !icon.isEmpty() && icon.top() < 30 && icon.right() > 1300;
        };
        QTRY_VERIFY_WITH_TIMEOUT(embedded(), 10000);
        QVERIFY(!shell->delegate->popover()); // built on first use
    }

    void clickingTheIconShowsThePopoverBelowIt()
    {
        const QRect icon = shell->delegate->statusItem()->geometry();
        QVERIFY(clickIcon());
        QTRY_VERIFY(popoverShown());
        PopoverWindow *popover = shell->delegate->popover();
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        // as tall as its content (the sign-in), inside the work area
        QCOMPARE(popover->width(), PopoverWindow::contentWidth);
        QCOMPARE(popover->height(), qCeil(popover->rootObject()->implicitHeight()));
        QVERIFY(popover->screen()->availableGeometry().contains(popover->geometry()));
        QTRY_VERIFY(popover->isActive());
        const QRect frame = popover->geometry();
        QVERIFY2(frame.top() >= icon.bottom() && frame.top() <= icon.bottom() + 8,
                 qPrintable(QStringLiteral("popover top %1, icon bottom %2").arg(frame.top()).arg(icon.bottom())));
        QVERIFY2(frame.left() <= icon.center().x() && frame.right() >= icon.center().x(),
                 qPrintable(QStringLiteral("popover %1, icon %2").arg(QDebug::toString(frame), QDebug::toString(icon))));
        // the signed-out content: the sign-in fields
        QVERIFY(popover->rootObject());
        QVERIFY(popover->rootObject()->findChild<QObject *>(QStringLiteral("email")));
    }

    void clickingTheIconAgainClosesIt()
    {
        QVERIFY(popoverShown());
        QVERIFY(clickIcon());
        QTRY_VERIFY(!popoverShown());
        QTest::qWait(600); // and it does not come back by itself
        QVERIFY(!popoverShown());

        QVERIFY(clickIcon());
        QTRY_VERIFY(popoverShown());
        QTRY_VERIFY(shell->delegate->popover()->isActive());
    }

    void clickingElsewhereClosesIt()
    {
        QVERIFY(popoverShown());
        click(QPoint(300, 600)); // the desktop, far from popover and tray
        QTRY_VERIFY(!popoverShown());

        // and so does clicking into another window
        QWindow *settings = shell->scenes.openSettingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        settings->setPosition(40, 60);
        QVERIFY(clickIcon());
        QTRY_VERIFY(shell->delegate->popover()->isActive());
        QVERIFY(!settings->geometry().intersects(shell->delegate->popover()->geometry()));
        click(settings->geometry().center());
        QTRY_VERIFY(!popoverShown());
        QTRY_VERIFY(settings->isActive());
        delete settings;
    }

    void signingInInThePopoverShowsTheUser()
    {
        QVERIFY(clickIcon());
        PopoverWindow *popover = shell->delegate->popover();
        QVERIFY(popover);
        QTRY_VERIFY(popover->isActive());
        auto *email = qobject_cast<QQuickItem *>(popover->rootObject()->findChild<QObject *>(QStringLiteral("email")));
        QVERIFY(email);
        click(email->mapToGlobal(email->boundingRect().center()).toPoint());
        QTRY_VERIFY(email->hasActiveFocus());
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("ada@example.com")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")}); // on to the password
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("correct horse")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")}); // submits

        QTRY_VERIFY_WITH_TIMEOUT(shell->clerk.isSignedIn(), 10000);
        QCOMPARE(shell->clerk.userDisplayText(), QStringLiteral("ada@example.com"));
        QTRY_VERIFY(popover->rootObject()->findChild<QObject *>(QStringLiteral("monitoringSwitch")));
        QVERIFY(popover->isVisible());
        QCOMPARE(shell->delegate->statusItem()->toolTip(), QStringLiteral("Vireot: off"));
    }

    // "Open Vireot" in the popover, clicked: the main window comes (through the desktop when the
    // scheme is registered to us, at once when it is not), with a taskbar entry, and the
    // application's other windows get theirs.
    void theOpenVireotCardOpensAMainWindowInTheTaskbar_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::newRow("scheme registered to us") << true;
        QTest::newRow("no scheme handler") << false;
    }

    void theOpenVireotCardOpensAMainWindowInTheTaskbar()
    {
        QFETCH(bool, registered);
        desktop.unregisterHandler();
        if (registered)
            QVERIFY(desktop.registerHandler(QStringLiteral("app.vireot.Test.desktop")));
        const bool wasTrayOnly = shell->scenes.activationPolicy() == ActivationPolicy::TrayOnly;
        QWindow *settings = shell->scenes.openSettingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        settings->setPosition(40, 60);
        if (wasTrayOnly)
            QTRY_VERIFY(netWmState(settings).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));

        PopoverWindow *popover = shell->delegate->popover();
        if (!popover->isVisible())
            QVERIFY(clickIcon());
        QTRY_VERIFY(popover->isActive());
        auto *card = qobject_cast<QQuickItem *>(popover->rootObject()->findChild<QObject *>(QStringLiteral("appCard")));
        QVERIFY(card);
        shell->opened.clear();
        click(card->mapToGlobal(QPointF(24, card->height() / 2)).toPoint());

        if (registered) {
            QTRY_COMPARE(shell->opened, QStringList{"vireotmac://main"});
            QVERIFY(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).isEmpty());
            shell->delegate->receiveOpenRequest({QStringLiteral("vireotmac://main")}); // the desktop hands it back
        }
        QTRY_COMPARE_WITH_TIMEOUT(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).size(), 1, 10000);
        if (!registered)
            QVERIFY(shell->opened.isEmpty()); // no xdg-open, no browser
        QWindow *main = WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).first();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTRY_VERIFY(main->isActive());
        QTRY_VERIFY(!popoverShown()); // it lost the focus to the window
        QCOMPARE(shell->scenes.activationPolicy(), ActivationPolicy::Regular);
        QTRY_VERIFY(netWmState(main).startsWith(QStringLiteral("_NET_WM_STATE")));
        QVERIFY(!netWmState(main).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
        QTRY_VERIFY(!netWmState(settings).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));

        QPointer<QWindow> closed(main);
        main->close();
        QTRY_VERIFY(closed.isNull());
        delete settings;
    }

    // Escape in the popover closes it, as it closes a menu. (Last: a window that had the focus
    // when it went away leaves the window manager handing the focus on for a moment.)
    void escapeClosesIt()
    {
        if (!popoverShown())
            QVERIFY(clickIcon());
        QTRY_VERIFY(popoverShown());
        QTRY_VERIFY(shell->delegate->popover()->isActive());
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(!popoverShown());
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
