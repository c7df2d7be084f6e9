// A desktop without a tray (openbox alone, as stock GNOME shows no tray icons): launching opens
// the main window, which offers the sign-in panel in place of the line pointing to the menu bar;
// a later start brings the window back with its launcher's activation; and the window copes with
// a tray that turns up or goes away meanwhile.
#include "ShellFixture.h"
#include "app/WindowActivation.h"
#include "servers/ClerkFapiStandIn.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

#ifndef VIREOT_BINARY
#error "VIREOT_BINARY must name the built vireot"
#endif

using namespace std::chrono_literals;

namespace {

const QString noTrayLine = QStringLiteral("🪟 No system tray on this desktop: opening the main window");

// Another window of ours that holds the focus, so raising the main window can be seen.
class OtherWindow : public QRasterWindow
{
public:
    OtherWindow()
    {
        setTitle(QStringLiteral("Other"));
        setGeometry(900, 300, 200, 150);
    }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkGray); }
};

void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

void click(QQuickItem *item)
{
    const QPoint point = item->mapToGlobal(item->boundingRect().center()).toPoint();
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

QString windowProperty(QWindow *window, const char *name)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QString::fromLatin1(name)});
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

QStringList visibleWindowsNamed(const QString &pattern)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QString activeWindowId()
{
    QProcess active;
    active.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    active.waitForFinished(5000);
    return QString::fromUtf8(active.readAllStandardOutput()).trimmed();
}

QQuickView *mainWindow()
{
    return qobject_cast<QQuickView *>(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).value(0));
}

QQuickItem *item(QQuickView *view, const char *name)
{
    return view ? view->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
}

bool offersSignIn(QQuickView *view)
{
    QQuickItem *column = item(view, "signInColumn");
    QQuickItem *notice = item(view, "signedOutNotice");
    return column && column->isVisible() && notice && !notice->isVisible();
}

} // namespace

class TestNoTray : public QObject
{
    Q_OBJECT

private:
    ClerkFapiStandIn standIn;
    PrivateDesktop desktop; // no handler for vireotmac: main windows are opened in-process

private slots:
    void initTestCase()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable()); // nothing but openbox on this display
        QVERIFY(standIn.start());
    }

    void init() { standIn.reset(); }

    void cleanup()
    {
        setPendingActivation({});
        for (QWindow *window : WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()))
            delete window;
        QTRY_VERIFY(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).isEmpty());
    }

    // The real question (X server, and a session bus that is not there): no tray. The window
    // opens at launch, active, with the email field taking the typing; signing in there shows
    // the switch and sign-out, and signing out brings the panel back.
    void launchOpensTheMainWindowToSignIn()
    {
        standIn.addUser({QStringLiteral("ada@example.com")}, QStringLiteral("correct horse"));
        ShellFixture shell(standIn.publishableKey(), std::make_shared<auth::MemoryTokenStore>(), 30s,
                           QStringLiteral(":/no/such/asset.png"), ShellFixture::TrayCheck::Real);
        QSignalSpy checked(shell.delegate.get(), &AppDelegate::trayChecked);
        QSignalSpy loaded(shell.delegate.get(), &AppDelegate::clerkLoadFinished);
        shell.delegate->startUp();
        QVERIFY(checked.count() == 1 || checked.wait(10000)); // at once when the answer is at hand
        QVERIFY(loaded.count() == 1 || loaded.wait(10000));
        QVERIFY(!shell.delegate->trayAvailable());
        QVERIFY(shell.lines.contains(noTrayLine));
        QVERIFY(shell.opened.isEmpty()); // opened here, not through the desktop
        QCOMPARE(shell.scenes.activationPolicy(), ActivationPolicy::Regular);

        QQuickView *view = mainWindow();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QTRY_VERIFY(view->isActive());
        QVERIFY(!netWmState(view).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
        QVERIFY(offersSignIn(view));
        QQuickItem *email = item(view, "email");
        QVERIFY(email);
        QTRY_VERIFY(email->hasActiveFocus());
        // whole inside the window, centred
        QQuickItem *column = item(view, "signInColumn");
        const QRectF area = column->mapRectToScene(column->boundingRect());
        QVERIFY(view->rootObject()->boundingRect().contains(area));
        QVERIFY(qAbs(area.center().x() - view->width() / 2.0) <= 1);

        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("ada@example.com")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("correct horse")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(shell.clerk.isSignedIn(), 10000);
        QTRY_VERIFY(item(view, "monitoringSwitch"));
        QVERIFY(!item(view, "signInColumn"));
        QQuickItem *signOut = item(view, "signOutButton");
        QVERIFY(signOut);
        QTRY_VERIFY(signOut->isVisible() && signOut->width() > 0);

        click(signOut);
        QTRY_VERIFY_WITH_TIMEOUT(!shell.clerk.isSignedIn(), 10000);
        QTRY_VERIFY(offersSignIn(view));
    }

    // A later start (no addresses) with its launcher's token and startup id: the main window
    // comes to the front, opened again if it was closed (or opened where there is a tray and
    // none was), and the window carries the start's id.
    void aLaterStartBringsTheMainWindow_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("windowOpen");
        QTest::addColumn<bool>("expectWindow");
        QTest::newRow("no tray, window behind another") << false << true << true;
        QTest::newRow("no tray, window closed") << false << false << true;
        QTest::newRow("tray, no window") << true << false << true;
    }
    void aLaterStartBringsTheMainWindow()
    {
        QFETCH(bool, tray);
        QFETCH(bool, windowOpen);
        QFETCH(bool, expectWindow);
        ShellFixture shell;
        shell.trayPresent = tray;
        QSignalSpy checked(shell.delegate.get(), &AppDelegate::trayChecked);
        shell.delegate->startUp();
        QVERIFY(checked.count() == 1 || checked.wait(10000)); // at once when the answer is at hand
        QCOMPARE(mainWindow() != nullptr, !tray);
        if (!windowOpen) {
            delete mainWindow();
            QTRY_VERIFY(!mainWindow());
        }
        OtherWindow other;
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        shell.lines.clear();
        const WindowActivation activation{QStringLiteral("token-from-the-launcher"),
                                          QStringLiteral("launcher-42_TIME0")};
        shell.delegate->receiveOpenRequest({}, activation);
        if (!expectWindow) {
            QTest::qWait(500);
            QVERIFY(!mainWindow());
            QVERIFY(shell.lines.isEmpty());
            return;
        }
        QTRY_VERIFY(mainWindow());
        QQuickView *view = mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QTRY_VERIFY(view->isActive());
        QCOMPARE(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).size(), 1);
        QCOMPARE(shell.lines, QStringList{QStringLiteral("🪟 Bringing the main window to the front with the "
                                                         "activation token and startup id of the latest start")});
        QCOMPARE(windowProperty(view, "_NET_STARTUP_ID"), QStringLiteral("_NET_STARTUP_ID(UTF8_STRING) = \"launcher-42_TIME0\""));
        QVERIFY(pendingActivation().isEmpty()); // used once
        QVERIFY(qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN")); // nothing started later inherits it
    }

    // The tray comes and goes: a window opened while there was one points to the menu bar, and
    // offers the panel once the tray is gone (asked again when one of our windows takes the
    // focus); a window that offers the panel keeps offering it when a tray turns up.
    void aTrayThatComesOrGoes()
    {
        ShellFixture shell;
        QSignalSpy checked(shell.delegate.get(), &AppDelegate::trayChecked);
        shell.delegate->startUp();
        QVERIFY(checked.count() == 1 || checked.wait(10000)); // at once when the answer is at hand
        QVERIFY(!mainWindow());
        QQuickView *view = shell.scenes.openNewMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(item(view, "signedOutNotice")->isVisible());
        QVERIFY(!item(view, "signInColumn"));

        OtherWindow other;
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        shell.trayPresent = false;
        view->requestActivate();
        QTRY_VERIFY(!shell.delegate->trayAvailable());
        QTRY_VERIFY(offersSignIn(view));
        QVERIFY(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).size() == 1); // no second window

        shell.trayPresent = true;
        shell.delegate->refreshTrayPresence();
        QTRY_VERIFY(shell.delegate->trayAvailable());
        QVERIFY(offersSignIn(view));
    }
};

// The built vireot, started as a person starts it, twice: the first start opens its main window;
// the second hands over its launcher's token and startup id and ends, and the running one
// brings the window to the front with them.
class TestNoTrayBinary : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

private:
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess vireot;
    QString output;

    bool waitForOutput(const QString &line, int timeout = 20000)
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

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        for (const char *folder : {"data", "config", "runtime"})
            QVERIFY(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    }

    void cleanupTestCase()
    {
        vireot.terminate();
        if (!vireot.waitForFinished(10000))
            vireot.kill();
    }

    void theFirstStartOpensTheMainWindow()
    {
        QVERIFY(visibleWindowsNamed(QStringLiteral("^Vireot$")).isEmpty());
        vireot.setProcessEnvironment(environment);
        vireot.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        vireot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        vireot.start(QStringLiteral(VIREOT_BINARY), {});
        QVERIFY(vireot.waitForStarted(5000));
        QVERIFY2(waitForOutput(noTrayLine), qPrintable(output));
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindowsNamed(QStringLiteral("^Vireot$")).size(), 1, 10000);
        const QString window = visibleWindowsNamed(QStringLiteral("^Vireot$")).first();
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowId(), window, 10000);
    }

    void aSecondStartRaisesItWithItsActivation()
    {
        const QString window = visibleWindowsNamed(QStringLiteral("^Vireot$")).value(0);
        QVERIFY(!window.isEmpty());
        OtherWindow other; // takes the focus away
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(activeWindowId() != window);

        QProcess second;
        QProcessEnvironment launched = environment;
        launched.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-from-the-launcher"));
        launched.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher-7_TIME0"));
        second.setProcessEnvironment(launched);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(VIREOT_BINARY), {});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);

        QVERIFY2(waitForOutput(QStringLiteral("🪟 Bringing the main window to the front with the activation token "
                                              "and startup id of the latest start")),
                 qPrintable(output));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowId(), window, 10000);
        QCOMPARE(visibleWindowsNamed(QStringLiteral("^Vireot$")).size(), 1);
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_STARTUP_ID")});
        xprop.waitForFinished(5000);
        QCOMPARE(QString::fromUtf8(xprop.readAllStandardOutput()).trimmed(),
                 QStringLiteral("_NET_STARTUP_ID(UTF8_STRING) = \"launcher-7_TIME0\""));
        QCOMPARE(vireot.state(), QProcess::Running);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TestNoTray inProcess;
    TestNoTrayBinary binary;
    return QTest::qExec(&inProcess, argc, argv) | QTest::qExec(&binary, argc, argv);
}
#include "tst_notray.moc"
