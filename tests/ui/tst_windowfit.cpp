// The main window on the screens users have: opened by the application's own window scene on an
// X server of the size under test (a 1366×768 laptop; 1920×1080 at QT_SCALE_FACTOR=2, 960×540
// logical pixels), it fits the screen's work area, and every control the keyboard reaches (the
// Tab chain, each state of the view) is wholly on screen once focused, scrolled in where the
// window is shorter than its content. Each control is also inside the window's width at any
// scroll position: nothing is cut at the side. Run by ctest under xvfb-run, once per screen.
#include "SignedInClient.h"
#include "app/Application.h"
#include "app/WindowScenes.h"
#include "log/EventLogger.h"
#include "platform/Services.h"
#include "unit/fakes/FakePlatform.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QtTest>

#include <memory>

class TestWindowFit : public QObject
{
    Q_OBJECT

    FakePlatform platform;
    SignedInClient clerk;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> shell;
    std::unique_ptr<WindowScenes> scenes;

    // Tabs through the whole chain from the focused item: each control once focused lies inside
    // the window. Counts the controls it met in `met`.
    static void tabThroughEveryControl(QQuickView *window, QList<QQuickItem *> &met)
    {
        const QRectF inside(QPointF(0, 0), QSizeF(window->size()));
        for (int presses = 0; presses < 60; ++presses) {
            QQuickItem *focused = window->activeFocusItem();
            if (!focused || met.contains(focused))
                break;
            met << focused;
            // scrolling in follows the focus at once; a layout may take one more frame
            QTRY_VERIFY2_WITH_TIMEOUT(
                inside.contains(focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()))),
                qPrintable(QStringLiteral("%1 (%2) at %3 outside %4×%5")
                               .arg(QString::fromLatin1(focused->metaObject()->className()), focused->objectName())
                               .arg(QDebug::toString(focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()))))
                               .arg(window->width())
                               .arg(window->height())),
                2000);
            QTest::keyClick(window, Qt::Key_Tab);
        }
    }

private slots:
    void init()
    {
        platform.access->screen = false; // a "Grant" button in the chain
        platform::setDefaultServices(platform.services());
        engine = std::make_unique<QQmlEngine>();
        clerk.setUser({});
        exposeToQml(*engine, &clerk, nullptr);
        scenes = std::make_unique<WindowScenes>([this]() -> QQmlEngine & { return *engine; }, mainViewSource());
    }
    void cleanup()
    {
        scenes.reset();
        shell.reset();
        engine.reset();
    }

    void everyControlIsOnScreen_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<int>("controls"); // at least this many in the Tab chain
        // sign out, the switch, "Grant", the list, "Clear Events" (and "Quit Vireot" without a tray)
        QTest::newRow("signed in, a hundred events") << true << true << 5;
        QTest::newRow("no tray: the sign-in") << false << false << 3;
        QTest::newRow("no tray: signed in") << true << false << 6;
    }
    void everyControlIsOnScreen()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, tray);
        QFETCH(int, controls);

        QQmlComponent shellComponent(engine.get());
        shellComponent.setData(QByteArray("import QtQml\nQtObject { property bool trayAvailable: ") + (tray ? "true" : "false")
                                   + " }",
                               QUrl());
        shell.reset(shellComponent.create());
        QVERIFY(shell);
        engine->rootContext()->setContextProperty(QStringLiteral("shell"), shell.get());
        if (signedIn)
            clerk.setUser(QStringLiteral("ada.lovelace@analytical-engine.example"));

        QQuickView *window = scenes->openNewMainWindow();
        QVERIFY(window && window->rootObject());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (signedIn) {
            auto *logger = qvariant_cast<EventLogger *>(window->rootObject()->property("logger"));
            QVERIFY(logger);
            for (int i = 1; i <= 100; ++i)
                logger->log(QStringLiteral("event %1 with a message long enough to wrap onto a second line of the list").arg(i),
                            EventLogger::EventType::Info);
        }

        // the window, less the title bar the window manager adds, inside the work area
        const QRect workArea = window->screen()->availableGeometry();
        QVERIFY2(window->width() <= workArea.width() && window->height() <= workArea.height() - 40,
                 qPrintable(QStringLiteral("%1×%2 on %3×%4").arg(window->width()).arg(window->height()).arg(workArea.width()).arg(workArea.height())));
        QVERIFY(window->minimumSize().width() <= workArea.width() && window->minimumSize().height() <= workArea.height());
        // with a window manager, its frame too (without one the frame is the window)
        QTRY_VERIFY2(workArea.contains(window->frameGeometry()),
                     qPrintable(QDebug::toString(window->frameGeometry()) + QStringLiteral(" outside ") + QDebug::toString(workArea)));

        // nothing cut at the side, wherever the view is scrolled
        const auto items = window->rootObject()->findChildren<QQuickItem *>();
        for (QQuickItem *item : items) {
            if (!item->isVisible() || !item->activeFocusOnTab() || item->width() <= 0)
                continue;
            const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(place.left() >= 0 && place.right() <= window->width(),
                     qPrintable(item->objectName() + QStringLiteral(" across the side: ") + QDebug::toString(place)));
        }

        QList<QQuickItem *> met;
        tabThroughEveryControl(window, met);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(met.size() >= controls, qPrintable(QStringLiteral("only %1 controls in the Tab chain").arg(met.size())));
        window->close();
    }
};

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
