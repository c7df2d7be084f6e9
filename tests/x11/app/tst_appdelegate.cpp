// The application delegate on a real X server: launch lines against the Clerk stand-in, the
// handling of vireotmac:// addresses, main-window requests, taskbar entries and the tray icon.
#include "ShellFixture.h"
#include "app/PopoverWindow.h"
#include "app/SingleInstance.h"
#include "engine/KeyboardMonitor.h"
#include "servers/ClerkFapiStandIn.h"
#include "unit/fakes/FakePlatform.h"

#include <QMenu>
#include <QQuickItem>
#include <QScreen>
#include <QtMath>
#include <QPainter>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The four launch lines the launchLines rows share. The first two are printed while startUp()
// runs; the others follow once the asynchronous Clerk load has begun and ended, so a row that
// fails stops after "loading" with its own error line.
const QString configuring = QStringLiteral("🔧 Configuring Clerk with publishable key...");
const QString initialized = QStringLiteral("📱 Tray app initialized - OAuth ready");
const QString loading = QStringLiteral("📥 Loading Clerk...");
const QString loaded = QStringLiteral("✅ Clerk loaded successfully");

// Another window of ours that holds the focus, so raising a main window can be seen.
class OtherWindow : public QRasterWindow
{
public:
    OtherWindow()
    {
        setTitle(QStringLiteral("Other"));
        // Set apart from the main window's default place. Its only job is to be a second top-level
        // window of ours that can take the focus, so a later raise of the main window shows up as
        // a change of the active window.
        setGeometry(700, 300, 200, 150);
    }
    // Fills the whole window in dark grey on every paint, so it shows plain content while it holds
    // the focus.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkGray); }
};

// Smallest rectangle that holds every pixel with any alpha above zero. For a logo whose ink spans
// columns 4 to 19 and rows 2 to 13 it returns left 4, right 19, top 2, bottom 13. A fully
// transparent image leaves it as a null QRect, which isEmpty() reports.
QRect inkBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT

private:
    ClerkFapiStandIn standIn;
    // the desktop routes vireotmac addresses to the test's shell ("app.vireot.Test"), unless a
    // test says otherwise
    PrivateDesktop desktop;

private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start());
        // The desktop file id is the fixture's appId plus ".desktop". That is what lets the
        // delegate's desktop check find the scheme to be its own, so main-window requests go out
        // through openUrl and wait to be handed back.
        QVERIFY(desktop.registerHandler(QStringLiteral("app.vireot.Test.desktop")));
    }

    // Resetting here, not in cleanup(), also clears what a test that failed half-way left behind.
    void init() { standIn.reset(); }

    // QTRY_VERIFY polls because deleted or closed windows may leave only once the event loop has
    // run. It fails after the default timeout if a test leaves a window with the main title
    // behind.
    void cleanup()
    {
        // no window of one test may count as "Vireot" for the next
        QTRY_VERIFY(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).isEmpty());
    }

    void launchLines_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("first launch, nobody signed in")
            << "nobody" << QStringList{configuring, initialized, loading, loaded, "👤 No user currently signed in"};
        QTest::newRow("signed-in user without email addresses")
            << "no email" << QStringList{configuring, initialized, loading, loaded, "👤 User already signed in: %USER%"};
        QTest::newRow("signed-in user with email addresses")
            << "email" << QStringList{configuring, initialized, loading, loaded,
                                      "👤 User already signed in: ada@example.com"};
        // The key keeps the pk_test_ prefix but is followed by text that is not valid base64, so
        // the key parser rejects it before any request goes out.
        QTest::newRow("malformed publishable key")
            << "malformed key"
            << QStringList{configuring, initialized, loading,
                           "💥 Error loading Clerk: Publishable key not valid: expected pk_test_ or pk_live_ followed "
                           "by the base64-encoded Frontend API host."};
        // Port 1 on the loopback address has no listener, so the first request is refused and the
        // load ends with the socket's error text.
        QTest::newRow("service unreachable")
            << "down" << QStringList{configuring, initialized, loading, "💥 Error loading Clerk: Connection refused"};
    }

    // Builds a shell for one situation and checks the printed lines twice: right after startUp()
    // returns, and after clerkLoadFinished. Whatever the outcome, it also checks the tray item,
    // the popover that is not yet built and the tray-only policy.
    void launchLines()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, expected);

        // A fresh store for each row. Only the two signed-in rows put a token in it, so every
        // other row starts signed out.
        auto store = std::make_shared<auth::MemoryTokenStore>();
        QString key = standIn.publishableKey();
        QString userId;
        if (situation == QLatin1String("no email") || situation == QLatin1String("email")) {
            const QStringList emails = situation == QLatin1String("email")
                ? QStringList{QStringLiteral("ada@example.com"), QStringLiteral("ada@work.example")}
                : QStringList{};
            // The "no email" row passes an empty list, which makes the launch line fall back to
            // the user id.
            userId = standIn.addUser(emails, QStringLiteral("pw"));
            // A client token for a session already signed in as this user, so the load finds the
            // user from the stored token without any sign-in step.
            store->token = standIn.signedInClientToken(userId);
        } else if (situation == QLatin1String("malformed key")) {
            key = QStringLiteral("pk_test_not-base64!");
        } else if (situation == QLatin1String("down")) {
            // A well-formed key whose encoded host is the unreachable loopback port, so the
            // failure comes from the connection, not from parsing.
            key = ClerkFapiStandIn::publishableKeyFor(QStringLiteral("127.0.0.1:1"));
        }
        // Only the "no email" row holds the placeholder. For the others this replaces nothing.
        expected.replaceInStrings(QStringLiteral("%USER%"), userId);

        ShellFixture shell(key, store);
        // The spy is attached before startUp() so that even a load that finishes quickly is
        // counted.
        QSignalSpy finished(shell.delegate.get(), &AppDelegate::clerkLoadFinished);
        shell.delegate->startUp();
        // the load waits until the launch handler has returned
        QCOMPARE(shell.lines, expected.mid(0, 2));
        QVERIFY(finished.wait(10000));
        QCOMPARE(shell.lines, expected);
        // The tray item exists once startUp() has returned, even in the rows whose load failed.
        QVERIFY(shell.delegate->statusItem());
        QVERIFY(!shell.delegate->popover()); // built when first shown
        // Nothing in the launch opens a main window, so the application stays without a taskbar
        // presence.
        QCOMPARE(shell.scenes.activationPolicy(), ActivationPolicy::TrayOnly);
    }

    void clerkIsConfiguredAtMostOnce()
    {
        ShellFixture shell(standIn.publishableKey());
        QSignalSpy finished(shell.delegate.get(), &AppDelegate::clerkLoadFinished);
        shell.delegate->startUp();
        QVERIFY(finished.wait(10000));
        const qsizetype requests = standIn.requests().size();

        shell.lines.clear();
        shell.delegate->configureClerk();
        // Gives a second load started by mistake time to send a request or emit, before the three
        // comparisons.
        QTest::qWait(200);
        QCOMPARE(shell.lines, QStringList{QStringLiteral("✅ Clerk already configured")});
        QCOMPARE(finished.count(), 1);
        QCOMPARE(standIn.requests().size(), requests);
    }

    // Columns: the addresses passed to openUrls(); whether a main window exists behind another
    // focused window; the printed lines; the addresses handed to the desktop through openUrl; the
    // oauthCallback signals; and whether the policy ends up Regular. Only a host spelled exactly
    // "main" asks for a window. Any other vireotmac host, or none at all, goes the OAuth way.
    void openUrls_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("withWindow");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<QStringList>("expectedOpened");
        QTest::addColumn<QStringList>("expectedCallbacks");
        QTest::addColumn<bool>("regular");

        const QString received = QStringLiteral("🔗 App delegate received URLs: ");
        const QString oauth = QStringLiteral("🔑 Handling OAuth URL in AppDelegate: ");
        const QString main = QStringLiteral("vireotmac://main");
        const QString callback = QStringLiteral("vireotmac://oauth-callback?code=abc&state=xyz");

        // A window already exists, so it is raised. Nothing goes to the desktop, and the policy
        // still turns Regular.
        QTest::newRow("main with a window") << QStringList{main} << true << QStringList{received + "[" + main + "]"}
                                            << QStringList{} << QStringList{} << true;
        QTest::newRow("main without a window") << QStringList{main} << false << QStringList{received + "[" + main + "]"}
                                               << QStringList{main} << QStringList{} << true;
        QTest::newRow("two mains with a window") << QStringList{main, main} << true
                                                 << QStringList{received + "[" + main + ", " + main + "]"}
                                                 << QStringList{} << QStringList{} << true;
        // the second request waits for the first instead of asking again
        QTest::newRow("two mains without a window") << QStringList{main, main} << false
                                                    << QStringList{received + "[" + main + ", " + main + "]"}
                                                    << QStringList{main} << QStringList{} << true;
        // "oauth-callback" is a host other than "main", so the address is printed as an OAuth URL
        // and sent on as oauthCallback. The policy stays tray-only.
        QTest::newRow("another host") << QStringList{callback} << false
                                      << QStringList{received + "[" + callback + "]", oauth + callback} << QStringList{}
                                      << QStringList{callback} << false;
        QTest::newRow("no host") << QStringList{"vireotmac:callback?code=1"} << false
                                 << QStringList{received + "[vireotmac:callback?code=1]",
                                                oauth + "vireotmac:callback?code=1"}
                                 << QStringList{} << QStringList{"vireotmac:callback?code=1"} << false;
        QTest::newRow("empty host") << QStringList{"vireotmac:///path"} << false
                                    << QStringList{received + "[vireotmac:///path]", oauth + "vireotmac:///path"}
                                    << QStringList{} << QStringList{"vireotmac:///path"} << false;
        QTest::newRow("host in other letter case") << QStringList{"vireotmac://MAIN"} << false
                                                   << QStringList{received + "[vireotmac://MAIN]", oauth + "vireotmac://MAIN"}
                                                   << QStringList{} << QStringList{"vireotmac://MAIN"} << false;
        // Neither address gets past the "received" line: no window request, no OAuth handling and
        // no change of policy.
        QTest::newRow("scheme in other letter case") << QStringList{"VireotMac://main", "VIREOTMAC://oauth?code=1"} << false
                                                     << QStringList{received + "[VireotMac://main, VIREOTMAC://oauth?code=1]"}
                                                     << QStringList{} << QStringList{} << false;
        QTest::newRow("another scheme") << QStringList{"https://vireot.app/main"} << false
                                        << QStringList{received + "[https://vireot.app/main]"} << QStringList{}
                                        << QStringList{} << false;
        QTest::newRow("two addresses in order")
            << QStringList{"vireotmac://first?n=1", "vireotmac://second?n=2"} << false
            << QStringList{received + "[vireotmac://first?n=1, vireotmac://second?n=2]", oauth + "vireotmac://first?n=1",
                           oauth + "vireotmac://second?n=2"}
            << QStringList{} << QStringList{"vireotmac://first?n=1", "vireotmac://second?n=2"} << false;
        // Each address is handled in turn: the callback is signalled and the main address asks the
        // desktop for a window. The main address alone turns the policy Regular.
        QTest::newRow("callback, then main") << QStringList{callback, main} << false
                                             << QStringList{received + "[" + callback + ", " + main + "]", oauth + callback}
                                             << QStringList{main} << QStringList{callback} << true;
        // Even an empty list prints the "received" line, with an empty bracket pair.
        QTest::newRow("empty list") << QStringList{} << false << QStringList{received + "[]"} << QStringList{}
                                    << QStringList{} << false;
    }

    // Sets up the optional main window, forwards the addresses, then compares lines, desktop
    // requests, callbacks and policy. When a window existed and the policy turned Regular, it also
    // checks that the window was raised over the other one.
    void openUrls()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, withWindow);
        QFETCH(QStringList, expectedLines);
        QFETCH(QStringList, expectedOpened);
        QFETCH(QStringList, expectedCallbacks);
        QFETCH(bool, regular);

        ShellFixture shell;
        // QPointer turns null if the window is destroyed, so the final delete and isActive() never
        // reach a freed window.
        QPointer<QQuickView> mainWindow;
        OtherWindow other;
        if (withWindow) {
            // Opened through the scenes directly, not through the delegate, so no request is
            // recorded. Then the other window takes the focus, so only a raise can make the main
            // window active again.
            mainWindow = shell.scenes.openNewMainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(mainWindow));
            other.show();
            other.requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        QStringList callbacks;
        connect(shell.delegate.get(), &AppDelegate::oauthCallback, this,
                [&](const QUrl &url) { callbacks << url.toString(); });
        for (QString &callback : expectedCallbacks) // the signal carries a QUrl (host in lower case)
            callback = QUrl(callback).toString();

        shell.delegate->openUrls(urls);

        // Lines are compared at once because openUrls() prints them before it returns. Requests to
        // the desktop wait for the asynchronous scheme check, hence the QTRY forms below.
        QCOMPARE(shell.lines, expectedLines);
        // a request for a window goes out once the desktop has said the scheme is ours
        if (expectedOpened.isEmpty())
            QTRY_VERIFY(!shell.delegate->mainWindowRequestPending());
        else
            QTRY_COMPARE(shell.opened, expectedOpened);
        // Checked again after the wait. In the empty case, no request went out before the pending
        // flag cleared. In the rest, a second main address did not add a second request.
        QCOMPARE(shell.opened, expectedOpened);
        QCOMPARE(callbacks, expectedCallbacks);
        QCOMPARE(shell.scenes.activationPolicy() == ActivationPolicy::Regular, regular);
        if (withWindow && regular)
            QTRY_VERIFY(mainWindow->isActive());
        // Removed here so that cleanup() finds no window with the main title.
        if (withWindow)
            delete mainWindow.data();
    }

    void aPendingMainRequestIsAnsweredWithAWindow()
    {
        ShellFixture shell;
        shell.delegate->openMainWindow();
        QVERIFY(shell.delegate->mainWindowRequestPending());
        // QTRY because the address goes out only after the asynchronous check that the scheme is
        // registered to the test's desktop entry.
        QTRY_COMPARE(shell.opened, QStringList{"vireotmac://main"});
        QVERIFY(shell.delegate->mainWindowRequestPending());
        QVERIFY(WindowScenes::windowsTitled(QStringLiteral("Vireot")).isEmpty());

        // the desktop hands the address back: the main window scene answers it
        shell.delegate->receiveOpenRequest({QStringLiteral("vireotmac://main")});
        // receiveOpenRequest() prints nothing, unlike openUrls(), which prints the "received" line
        // first.
        QVERIFY(shell.lines.isEmpty());
        QVERIFY(!shell.delegate->mainWindowRequestPending());
        const auto windows = WindowScenes::windowsTitled(QStringLiteral("Vireot"));
        QCOMPARE(windows.size(), 1);
        QWindow *window = windows.first();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(window->isActive());
        // the main view asks for at least 600 × 360 (it scrolls); the default 600 × 770 fits
        QCOMPARE(window->minimumSize(), QSize(600, 360));
        QCOMPARE(window->size(), QSize(600, 770));

        // from now on the window is raised, nothing is requested
        shell.delegate->openUrls({QStringLiteral("vireotmac://main")});
        // Still a single request: with a window present, a main address only raises it.
        QCOMPARE(shell.opened.size(), 1);
        QCOMPARE(WindowScenes::windowsTitled(QStringLiteral("Vireot")).size(), 1);

        // once it is closed, it is gone, and the application carries on
        QPointer<QWindow> closed(window);
        // The fixture set quitOnLastWindowClosed from the delegate's answer. Being false, closing
        // the only window does not end the event loop the test runs in.
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        window->close();
        // The closed window is destroyed, not just hidden, so the QPointer turns null.
        QTRY_VERIFY(closed.isNull());
        shell.delegate->openMainWindow();
        // With no window left, the next request goes to the desktop again, which makes two in
        // total.
        QTRY_COMPARE(shell.opened.size(), 2);
    }

    // A 300 ms request timeout. Of the two openMainWindow() calls only the first is sent, and when
    // nothing comes back in time the window opens anyway and the pending request is dropped.
    void anUnansweredMainRequestOpensTheWindowAnyway()
    {
        ShellFixture shell({}, std::make_shared<auth::MemoryTokenStore>(), 300ms);
        shell.delegate->openMainWindow();
        shell.delegate->openMainWindow();
        QTRY_COMPARE(shell.opened, QStringList{"vireotmac://main"});
        QTRY_COMPARE(WindowScenes::windowsTitled(QStringLiteral("Vireot")).size(), 1);
        QCOMPARE(shell.opened, QStringList{"vireotmac://main"});
        QVERIFY(!shell.delegate->mainWindowRequestPending());
        // Deleted directly so that cleanup() finds no main window.
        delete WindowScenes::windowsTitled(QStringLiteral("Vireot")).first();
    }

    // A settings window on its own keeps the tray-only policy and _NET_WM_STATE_SKIP_TASKBAR.
    // openMainWindow() turns the policy Regular at once, before the round trip ends, which takes
    // that flag off the settings window. The main window that comes later never has it.
    void noTaskbarEntryUntilTheMainWindowOpens()
    {
        ShellFixture shell;
        shell.delegate->startUp();
        QWindow *settings = shell.scenes.openSettingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QCOMPARE(settings->title(), QStringLiteral("Vireot Settings"));
        QVERIFY(WindowScenes::windowsTitled(QStringLiteral("Vireot")).isEmpty());
        // xprop reads the property from the X server, where it shows up only after the window is
        // mapped and the property is set, so this polls.
        QTRY_VERIFY(netWmState(settings).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));

        shell.delegate->openMainWindow();
        // Regular right away, while the request is still out at the desktop.
        QCOMPARE(shell.scenes.activationPolicy(), ActivationPolicy::Regular);
        QTRY_VERIFY(!netWmState(settings).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
        QTRY_COMPARE(shell.opened, QStringList{"vireotmac://main"});
        shell.delegate->receiveOpenRequest({QStringLiteral("vireotmac://main")});
        QWindow *main = WindowScenes::windowsTitled(QStringLiteral("Vireot")).value(0);
        QVERIFY(main);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QVERIFY(!netWmState(main).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
        delete main;
    }

    // The popover's "Open Vireot" asks through the delegate's openMainApp(): however the window
    // comes, it has a taskbar entry and the application turns regular.
    void openVireotGivesTheWindowATaskbarEntry_data()
    {
        // handler: the desktop file id to register for vireotmac, or none. roundTrip: whether the
        // delegate then hands the address to the desktop or opens the window itself.
        QTest::addColumn<QString>("handler");
        QTest::addColumn<bool>("roundTrip");
        QTest::newRow("the scheme is ours") << "app.vireot.Test.desktop" << true;
        // xdg-open would start a web browser, or another program: the shell opens the window itself
        QTest::newRow("no handler for the scheme") << QString() << false;
        // The scheme has a handler, but its id is not the shell's appId with ".desktop", so the
        // shell does not send the address out.
        QTest::newRow("another program's handler") << "org.example.Browser.desktop" << false;
    }

    void openVireotGivesTheWindowATaskbarEntry()
    {
        QFETCH(QString, handler);
        QFETCH(bool, roundTrip);
        // Removes the registration made in initTestCase before putting this row's own in place.
        desktop.unregisterHandler();
        if (!handler.isEmpty())
            QVERIFY(desktop.registerHandler(handler));
        // The scope guard puts the shared registration back even when a QVERIFY leaves the
        // function early.
        const auto restore = qScopeGuard([this] {
            desktop.unregisterHandler();
            desktop.registerHandler(QStringLiteral("app.vireot.Test.desktop"));
        });

        // Under the fixture's default 30 s timeout the fallback cannot open the window within the
        // test, so in the round-trip row only the handed-back address can.
        ShellFixture shell; // no answer would come back within the test: the fallback is 30 s away
        shell.delegate->startUp();
        QWindow *settings = shell.scenes.openSettingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QTRY_VERIFY(netWmState(settings).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
        QCOMPARE(shell.scenes.activationPolicy(), ActivationPolicy::TrayOnly);

        // Called through the meta-object by name, as a QML view would call it.
        QMetaObject::invokeMethod(shell.delegate.get(), "openMainApp");
        if (roundTrip) {
            QTRY_COMPARE(shell.opened, QStringList{"vireotmac://main"});
            QVERIFY(WindowScenes::windowsTitled(QStringLiteral("Vireot")).isEmpty());
            shell.delegate->receiveOpenRequest({QStringLiteral("vireotmac://main")}); // as the desktop hands it back
        }
        // Up to 10 s, whichever way the window comes.
        QTRY_COMPARE_WITH_TIMEOUT(WindowScenes::windowsTitled(QStringLiteral("Vireot")).size(), 1, 10000);
        QVERIFY(!shell.delegate->mainWindowRequestPending());
        QCOMPARE(shell.opened, roundTrip ? QStringList{"vireotmac://main"} : QStringList{});

        QWindow *main = WindowScenes::windowsTitled(QStringLiteral("Vireot")).first();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTRY_VERIFY(main->isActive());
        QCOMPARE(shell.scenes.activationPolicy(), ActivationPolicy::Regular);
        // Waits until the property is there at all, since an empty xprop answer would also pass
        // the SKIP_TASKBAR check below.
        QTRY_VERIFY(netWmState(main).startsWith(QStringLiteral("_NET_WM_STATE")));
        QVERIFY(!netWmState(main).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
        QTRY_VERIFY(!netWmState(settings).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));

        // asked again, the window is raised and nothing goes to the desktop
        QMetaObject::invokeMethod(shell.delegate.get(), "openMainApp");
        // Right after the second call nothing is pending: the existing window is raised instead.
        QVERIFY(!shell.delegate->mainWindowRequestPending());
        QCOMPARE(WindowScenes::windowsTitled(QStringLiteral("Vireot")).size(), 1);
        delete main;
        delete settings;
    }

    // The drawn tray logo is 24 × 16, and its ink is centred across the width within 2 px. For
    // example, ink in columns 4 to 19 leaves margins of 4 and 23 − 19 = 4. Without a usable asset,
    // the tray item uses that drawn logo.
    void menuBarLogoCentresVi()
    {
        ShellFixture shell;
        const QImage logo = shell.delegate->createMenuBarLogo().toImage();
        QCOMPARE(logo.size(), QSize(24, 16));
        const QRect ink = inkBounds(logo);
        QVERIFY(!ink.isEmpty());
        QVERIFY2(qAbs(ink.left() - (23 - ink.right())) <= 2, qPrintable(QStringLiteral("ink %1..%2").arg(ink.left()).arg(ink.right())));
        QVERIFY(ink.top() >= 0 && ink.bottom() <= 15);

        // without the asset the tray shows the drawn logo
        shell.delegate->startUp();
        // The fixture's default asset path names no existing resource, so the icon carries only
        // the drawn logo's size.
        QCOMPARE(shell.delegate->statusItem()->icon().availableSizes(), QList<QSize>{QSize(24, 16)});
    }

    // A solid red 64 × 64 asset becomes an icon of a single 18 × 18 size. Red in opposite corners
    // shows the image fills that whole square.
    void menuBarIconAssetIsDrawnAt18()
    {
        QTemporaryDir directory;
        const QString asset = directory.filePath(QStringLiteral("MenuBarIcon.png"));
        QImage red(64, 64, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(asset));

        ShellFixture shell({}, std::make_shared<auth::MemoryTokenStore>(), 30s, asset);
        shell.delegate->startUp();
        const QIcon icon = shell.delegate->statusItem()->icon();
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(18, 18)});
        const QImage drawn = icon.pixmap(QSize(18, 18)).toImage();
        QCOMPARE(drawn.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(drawn.pixelColor(17, 17), QColor(Qt::red));
    }

    // Under the icon, inside the work area: panels at the top and at the bottom (the work area
    // stops at them), the pointer where the tray does not say where the icon is, and a screen too
    // small for the whole popover.
    void popoverGeometry_data()
    {
        // anchor is the tray icon's rectangle, or a 1 × 1 pointer position; available is the
        // screen's work area. The width, 380 in these rows, is centred under the anchor and
        // clamped to the work area. The icon at 700 gives 712 − 190 = 522, and at the right edge
        // 1440 − 380 = 1060. The popover starts at the work area's top or below the pointer, and
        // sits above the anchor when it would not fit below: 800 − 385 = 415. It is cut to the
        // work area's height when taller than it, 300 in the last row.
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QSize size(PopoverWindow::contentWidth, 385);
        const QRect belowTopPanel(0, 24, 1440, 876);
        const QRect aboveBottomPanel(0, 0, 1440, 876);
        QTest::newRow("panel at the top, right") << QRect(1416, 0, 24, 24) << belowTopPanel << QRect(QPoint(1060, 24), size);
        QTest::newRow("panel at the top, middle") << QRect(700, 0, 24, 24) << belowTopPanel << QRect(QPoint(522, 24), size);
        QTest::newRow("panel at the top, left") << QRect(0, 0, 24, 24) << belowTopPanel << QRect(QPoint(0, 24), size);
        QTest::newRow("icon inside a taller panel") << QRect(1416, 4, 24, 24) << QRect(0, 40, 1440, 860)
                                                    << QRect(QPoint(1060, 40), size);
        QTest::newRow("panel at the bottom") << QRect(1416, 876, 24, 24) << aboveBottomPanel << QRect(QPoint(1060, 491), size);
        QTest::newRow("panel at the left edge, bottom") << QRect(4, 870, 24, 24) << QRect(32, 0, 1408, 900)
                                                        << QRect(QPoint(32, 485), size);
        QTest::newRow("second screen") << QRect(3000, 0, 22, 22) << QRect(1440, 22, 1920, 1058)
                                       << QRect(QPoint(2821, 22), size);
        QTest::newRow("pointer in the middle") << QRect(700, 400, 1, 1) << belowTopPanel << QRect(QPoint(511, 401), size);
        QTest::newRow("pointer low on the screen") << QRect(700, 800, 1, 1) << belowTopPanel << QRect(QPoint(511, 415), size);
        QTest::newRow("pointer near the panel's end") << QRect(1439, 890, 1, 1) << aboveBottomPanel
                                                      << QRect(QPoint(1060, 491), size);
        QTest::newRow("screen lower than the popover") << QRect(100, 100, 24, 24) << QRect(0, 0, 800, 300)
                                                       << QRect(0, 0, 380, 300);
    }

    // The :: picks the free function, since this slot has the same name. Whatever the row, the
    // result must also lie inside the work area.
    void popoverGeometry()
    {
        QFETCH(QRect, anchor);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const QRect placed = ::popoverGeometry(anchor, QSize(PopoverWindow::contentWidth, 385), available);
        QCOMPARE(placed, expected);
        QVERIFY(available.contains(placed));
    }

    // One primary instance keeps its tray item and does not quit without windows. A second
    // instance with the same id cannot become primary, and the address it forwards reaches the
    // primary's delegate as an OAuth callback.
    void theApplicationKeepsRunningWithoutWindows()
    {
        QTemporaryDir runtime;
        // Points XDG_RUNTIME_DIR at a fresh folder for the rest of the process. qputenv does not
        // restore the old value.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance instance(QStringLiteral("app.vireot.Test"));
        QVERIFY(instance.becomePrimary());
        Application application(instance, {});
        QTRY_VERIFY(application.delegate().statusItem());
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());

        // another start hands its addresses over (the arguments that are addresses)
        QCOMPARE(SingleInstance::addressArguments({"vireot", "--verbose", "vireotmac://callback?code=7", "notes.txt"}),
                 QStringList{"vireotmac://callback?code=7"});
        SingleInstance second(QStringLiteral("app.vireot.Test"));
        QVERIFY(!second.becomePrimary());
        QSignalSpy oauth(&application.delegate(), &AppDelegate::oauthCallback);
        // The host "callback" is not "main", so the forwarded address comes out as oauthCallback
        // rather than as a window request.
        QVERIFY(second.forwardToPrimary({QStringLiteral("vireotmac://callback?code=7")}));
        QVERIFY(oauth.wait(5000));
        QCOMPARE(oauth.first().first().toUrl(), QUrl(QStringLiteral("vireotmac://callback?code=7")));
    }

    // The tray icon says where Vireot stands: its tooltip, and the icon faded while signed in
    // with monitoring off. The views' monitors are followed while they live.
    void theTrayIconShowsTheState_data()
    {
        // monitorsOn has one entry per watched KeyboardMonitor, telling whether it monitors.
        // "Faded" means an alpha below 128 at the icon's centre.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QList<bool>>("monitorsOn"); // each view's monitor
        QTest::addColumn<bool>("closeTheOneOn");     // the view whose monitor is on closes
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<bool>("faded");

        QTest::newRow("signed out") << false << QList<bool>{} << false << "Vireot: signed out" << false;
        QTest::newRow("signed in, no view") << true << QList<bool>{} << false << "Vireot: off" << true;
        QTest::newRow("signed in, off") << true << QList<bool>{false, false} << false << "Vireot: off" << true;
        QTest::newRow("on in the popover") << true << QList<bool>{true, false} << false << "Vireot: on" << false;
        QTest::newRow("on in the main window") << true << QList<bool>{false, true} << false << "Vireot: on" << false;
        // The monitor that was on is destroyed, and the state returns to off. The delegate has to
        // notice the destruction, since the monitor never stops on its own.
        QTest::newRow("its window closed") << true << QList<bool>{false, true} << true << "Vireot: off" << true;
    }
    void theTrayIconShowsTheState()
    {
        QFETCH(bool, signedIn);
        QFETCH(QList<bool>, monitorsOn);
        QFETCH(bool, closeTheOneOn);
        QFETCH(QString, toolTip);
        QFETCH(bool, faded);

        // A red asset lets fading be measured by alpha alone, at pixel (9, 9), the centre of the
        // 18 × 18 icon.
        QTemporaryDir directory;
        const QString asset = directory.filePath(QStringLiteral("MenuBarIcon.png"));
        QImage red(64, 64, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(asset));
        auto store = std::make_shared<auth::MemoryTokenStore>();
        if (signedIn)
            store->token = standIn.signedInClientToken(standIn.addUser({QStringLiteral("ada@example.com")}, QStringLiteral("pw")));
        ShellFixture shell(standIn.publishableKey(), store, 30s, asset);
        QSignalSpy finished(shell.delegate.get(), &AppDelegate::clerkLoadFinished);
        shell.delegate->startUp();
        QSystemTrayIcon *icon = shell.delegate->statusItem();
        // Read right after startUp(): even the signed-in rows say "signed out" until the load has
        // told who is signed in.
        QCOMPARE(icon->toolTip(), QStringLiteral("Vireot: signed out")); // until the session is known
        QVERIFY(finished.wait(10000));
        QCOMPARE(shell.clerk.isSignedIn(), signedIn);

        // The monitors run on the fake platform's services, so startMonitoring() needs no real
        // keyboard access.
        FakePlatform platform;
        std::vector<std::unique_ptr<KeyboardMonitor>> monitors;
        for (const bool on : std::as_const(monitorsOn)) {
            monitors.push_back(std::make_unique<KeyboardMonitor>(platform.services(), QStringLiteral("test-key")));
            shell.delegate->watchMonitor(monitors.back().get());
            if (on)
                monitors.back()->startMonitoring();
            QCOMPARE(monitors.back()->isMonitoring(), on);
        }
        if (closeTheOneOn) {
            // Destroying the only monitor that is on; the one that is off stays.
            for (auto &monitor : monitors)
                if (monitor->isMonitoring())
                    monitor.reset();
        }
        QCOMPARE(icon->toolTip(), toolTip);
        const QImage drawn = icon->icon().pixmap(QSize(18, 18)).toImage();
        // The colour stays red whether faded or not; only the alpha tells the two apart.
        QVERIFY(drawn.pixelColor(9, 9).red() >= 250); // the same red, faded or not
        if (faded)
            QVERIFY2(drawn.pixelColor(9, 9).alpha() < 128, qPrintable(QString::number(drawn.pixelColor(9, 9).alpha())));
        else
            QCOMPARE(drawn.pixelColor(9, 9).alpha(), 255);

        // and it follows the session: signing out says so at once
        if (signedIn) {
            // waitFor runs the sign-out coroutine to its end, and the tooltip is read at once,
            // with no event loop in between.
            QCoro::waitFor(shell.clerk.signOut());
            QCOMPARE(icon->toolTip(), QStringLiteral("Vireot: signed out"));
        }
    }

    // The first start (nobody signed in, a tray to click) opens the popover by itself with the
    // sign-in; a start with someone signed in, or without a tray, does not.
    void theFirstStartOpensThePopover_data()
    {
        // The tray column becomes the stubbed tray answer. The popover column says whether the
        // popover must open on its own.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("popover");
        QTest::newRow("nobody signed in") << false << true << true;
        QTest::newRow("signed in") << true << true << false;
        QTest::newRow("no tray: the main window instead") << false << false << false;
    }
    void theFirstStartOpensThePopover()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, tray);
        QFETCH(bool, popover);
        auto store = std::make_shared<auth::MemoryTokenStore>();
        if (signedIn)
            store->token = standIn.signedInClientToken(standIn.addUser({QStringLiteral("ada@example.com")}, QStringLiteral("pw")));
        // The last argument turns on opening the popover when signed out. trayPresent is set
        // before startUp(), so the stub answers with the row's value.
        ShellFixture shell(standIn.publishableKey(), store, 30s, QStringLiteral(":/no/such/asset.png"),
                           ShellFixture::TrayCheck::Stubbed, true);
        shell.trayPresent = tray;
        QSignalSpy finished(shell.delegate.get(), &AppDelegate::clerkLoadFinished);
        QSignalSpy checked(shell.delegate.get(), &AppDelegate::trayChecked);
        shell.delegate->startUp();
        QVERIFY(finished.wait(10000));
        // The spy exists from before startUp(), so a trayChecked emitted during the first wait is
        // already counted.
        QVERIFY(checked.count() == 1 || checked.wait(10000));
        if (popover) {
            QTRY_VERIFY_WITH_TIMEOUT(shell.delegate->popover() && shell.delegate->popover()->isVisible(), 10000);
            // The sign-in view is the one shown, found by its "email" object.
            QVERIFY(shell.delegate->popover()->rootObject()->findChild<QObject *>(QStringLiteral("email")));
            // as tall as the sign-in, inside the work area
            PopoverWindow *window = shell.delegate->popover();
            // The window's height follows the root item's implicit height, rounded up: 384.2 gives
            // 385.
            QTRY_COMPARE(window->height(), qCeil(window->rootObject()->implicitHeight()));
            QVERIFY(window->screen()->availableGeometry().contains(window->geometry()));
            // Escape in it closes it
            QTRY_VERIFY(shell.delegate->popover()->isActive());
            QTest::keyClick(shell.delegate->popover(), Qt::Key_Escape);
            QTRY_VERIFY(!shell.delegate->popover()->isVisible());
        } else {
            // Lets queued events run, so a popover that was about to be built would exist before
            // the check.
            QCoreApplication::processEvents();
            QVERIFY(!shell.delegate->popover());
        }
        // Without a tray, a main window opens instead of the popover and is deleted here for
        // cleanup().
        QCOMPARE(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).size(), tray ? 0 : 1);
        if (!tray)
            delete WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).first();
    }

    // The tray menu's "Open Vireot" and "Settings…" bring one main window, however often they
    // are chosen, with its taskbar entry.
    void theTrayMenuBringsOneMainWindow()
    {
        // With no handler registered, requests open the window directly instead of waiting 30 s
        // for the desktop.
        desktop.unregisterHandler(); // the shell opens the window itself
        const auto restore = qScopeGuard([this] { desktop.registerHandler(QStringLiteral("app.vireot.Test.desktop")); });
        ShellFixture shell;
        shell.delegate->startUp();
        QMenu *menu = shell.delegate->statusItem()->contextMenu();
        QVERIFY(menu);
        QAction *open = nullptr;
        QAction *settings = nullptr;
        // The actions are found by their visible text, so renaming a menu entry breaks this
        // lookup.
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Open Vireot"))
                open = action;
            else if (action->text() == QStringLiteral("Settings…"))
                settings = action;
        }
        QVERIFY(open && settings);

        settings->trigger();
        // A second trigger before the window exists must not lead to a second window.
        settings->trigger(); // while the first is on its way
        QTRY_COMPARE_WITH_TIMEOUT(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).size(), 1, 10000);
        QWindow *main = WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).first();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTRY_VERIFY(main->isActive());
        OtherWindow other;
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Each trigger, whichever of the two actions, raises the same window: it is active again
        // after every one.
        for (QAction *action : {open, settings, open}) {
            action->trigger();
            QTRY_VERIFY(main->isActive());
        }
        // and a "vireotmac://main" handed back by the desktop brings the same one
        shell.delegate->receiveOpenRequest({QStringLiteral("vireotmac://main")});
        QCOMPARE(WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()), QList<QWindow *>{main});
        // "Settings…" brought the main window, not a separate settings window.
        QVERIFY(WindowScenes::windowsTitled(WindowScenes::settingsWindowTitle()).isEmpty());
        // Nothing was ever handed to the desktop, since no handler is registered.
        QVERIFY(shell.opened.isEmpty());
        QCOMPARE(shell.scenes.activationPolicy(), ActivationPolicy::Regular);
        QTRY_VERIFY(netWmState(main).startsWith(QStringLiteral("_NET_WM_STATE")));
        QVERIFY(!netWmState(main).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
        delete main;
    }
};

// QTEST_MAIN builds the application object and runs the private slots in order, with init() and
// cleanup() around each test function.
QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
