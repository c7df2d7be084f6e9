// Renders the views as a person sees them into PNG files: the popover signed out (also with a
// failed sign-in, while signing in, and at the sign-up code step), the popover signed in with monitoring on, and
// the main window signed out, with no events and with events, and on a desktop without a tray
// (signed out: the sign-in panel; signed in with monitoring on); and both views from builds made
// without keys (neither key, signed out; no chat key, signed in). With --dark, the same on a
// desktop whose palette is dark, into files named "…-dark.png". Run it on an X server (Xvfb);
// scripts/screenshots does.
//
//     vireot_screenshots [--dark] OUTPUT_DIR

#include "SignedInClient.h"
#include "app/Application.h"
#include "app/BuildKeys.h"
#include "app/WindowScenes.h"
#include "engine/KeyboardMonitor.h"
#include "log/EventLogger.h"
#include "unit/fakes/FakePlatform.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

QObject *child(QQuickView &view, const char *name)
{
    return view.rootObject()->findChild<QObject *>(QString::fromLatin1(name));
}

// "-dark" while rendering the dark palette's set
QString nameSuffix;

bool save(QQuickView &view, const QDir &dir, const QString &name)
{
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    QTest::qWait(300); // let layouts, images and animations settle
    const QImage image = view.grabWindow();
    const QString path = dir.filePath(name + nameSuffix + QStringLiteral(".png"));
    if (image.isNull() || !image.save(path))
        return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    chooseSceneGraphBackend(); // drawn as the application draws them
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.removeAll(QStringLiteral("--dark")) > 0) {
        // a dark desktop palette, as a dark theme's platform integration sets it
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x20, 0x21, 0x24));
        dark.setColor(QPalette::WindowText, QColor(0xe8, 0xea, 0xed));
        QGuiApplication::setPalette(dark);
        nameSuffix = QStringLiteral("-dark");
    }
    const QDir dir(arguments.isEmpty() ? QStringLiteral("screenshots") : arguments.constFirst());
    if (!QDir().mkpath(dir.path()))
        return 1;

    // Input access granted, screen recording not: one permission row of each kind.
    FakePlatform platform;
    platform.access->screen = false;
    platform::setDefaultServices(platform.services());

    SignedInClient clerk;
    QQmlEngine engine;
    // A stand-in publishable key: it decodes to clerk.example.com and reaches no service.
    const QString standInKey = QStringLiteral("pk_test_Y2xlcmsuZXhhbXBsZS5jb20k"); // stand-in
    BuildKeys allKeys(standInKey, QStringLiteral("screenshot-key"));
    exposeToQml(engine, &clerk, nullptr, &allKeys);
    bool ok = true;

    {
        // as tall as its content, as the application's popover
        QQuickView popover(&engine, nullptr);
        popover.setResizeMode(QQuickView::SizeViewToRootObject);
        popover.setSource(popoverViewSource());
        ok &= save(popover, dir, QStringLiteral("popover-signed-out"));

        QObject *panel = child(popover, "signInPanel");
        panel->setProperty("email", QStringLiteral("ada@example.com"));
        panel->setProperty("password", QStringLiteral("wrong horse"));
        panel->setProperty("errorMessage", QStringLiteral("Sign in failed: Password is incorrect. Try again, or use another method."));
        ok &= save(popover, dir, QStringLiteral("popover-sign-in-failed"));

        panel->setProperty("errorMessage", QString());
        panel->setProperty("isLoading", true);
        ok &= save(popover, dir, QStringLiteral("popover-signing-in"));
        panel->setProperty("isLoading", false);

        panel->setProperty("showSignUp", true);
        panel->setProperty("errorMessage", QStringLiteral("Check your email for verification code"));
        panel->setProperty("pendingSignUpId", QStringLiteral("sua_1"));
        ok &= save(popover, dir, QStringLiteral("popover-sign-up-code"));

        // Monitoring on, with a monitor that has a key and a keyboard.
        KeyboardMonitor monitor(platform.services(), QStringLiteral("screenshot-key"));
        popover.rootObject()->setProperty("keyboardMonitor", QVariant::fromValue(&monitor));
        clerk.setUser(QStringLiteral("ada.lovelace@analytical-engine.example"));
        monitor.startMonitoring();
        ok &= save(popover, dir, QStringLiteral("popover-signed-in"));
        clerk.setUser({});
    }

    {
        QQuickView window(&engine, nullptr);
        window.setTitle(QStringLiteral("Vireot"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(WindowScenes::defaultMainWindowSize);
        window.setSource(mainViewSource());
        ok &= save(window, dir, QStringLiteral("main-signed-out"));

        clerk.setUser(QStringLiteral("ada@example.com"));
        ok &= save(window, dir, QStringLiteral("main-no-events"));

        auto *logger = qvariant_cast<EventLogger *>(window.rootObject()->property("logger"));
        using Type = EventLogger::EventType;
        const std::pair<const char *, Type> events[] = {
            {"✅ Keyboard monitoring started with built-in API key", Type::Success},
            {"🎯 Detected 'vireot' → mode: reply", Type::Info},
            {"📝 Input: thanks for the invite, I will be there", Type::Info},
            {"🤖 Asking the model for a reply...", Type::Info},
            {"⚠️ Screen recording permission missing - continuing without screen context", Type::Warning},
            {"⚡ Reply ready in 0.8s (142 characters)", Type::Success},
            {"📋 Reply pasted into the focused field", Type::Success},
            {"❌ Chat service answered HTTP 429: rate limited, try again in a minute or two", Type::Error},
            {"🔍 Smart mode: Thunderbird in front → email", Type::Info},
            {"📸 Capturing 800×400 around the pointer", Type::Info},
            {"📄 Recognised 12 lines of text", Type::Success},
        };
        for (const auto &[message, type] : events) {
            logger->log(QString::fromUtf8(message), type);
            QTest::qWait(40); // distinct time deltas
        }
        ok &= save(window, dir, QStringLiteral("main-with-events"));
    }

    {
        // A desktop without a tray: the shell says so, and the window offers the sign-in panel.
        clerk.setUser({});
        QQmlComponent shellComponent(&engine);
        shellComponent.setData("import QtQml\nQtObject { property bool trayAvailable: false }", QUrl());
        std::unique_ptr<QObject> noTrayShell(shellComponent.create());
        QQuickView window(&engine, nullptr);
        window.setTitle(QStringLiteral("Vireot"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(WindowScenes::defaultMainWindowSize);
        window.setInitialProperties({{QStringLiteral("appShell"), QVariant::fromValue(noTrayShell.get())}});
        window.setSource(mainViewSource());
        ok &= save(window, dir, QStringLiteral("main-no-tray-signed-out"));

        // signed in here, then switched on: the window's log says both
        KeyboardMonitor monitor(platform.services(), QStringLiteral("screenshot-key"));
        window.rootObject()->setProperty("keyboardMonitor", QVariant::fromValue(&monitor));
        clerk.setUser(QStringLiteral("ada@example.com"));
        monitor.startMonitoring();
        ok &= save(window, dir, QStringLiteral("main-no-tray-signed-in"));
        monitor.stopMonitoring();
        clerk.setUser({});
    }

    // Builds made without keys: what the user sees before anything is tried.
    const auto keyless = [&](BuildKeys &keys, bool signedIn, const QString &suffix) {
        engine.rootContext()->setContextProperty(QStringLiteral("buildKeys"), &keys);
        clerk.setUser(signedIn ? QStringLiteral("ada@example.com") : QString());
        QQuickView popover(&engine, nullptr);
        popover.setResizeMode(QQuickView::SizeViewToRootObject);
        popover.setSource(popoverViewSource());
        ok &= save(popover, dir, QStringLiteral("popover-") + suffix);
        QQuickView window(&engine, nullptr);
        window.setTitle(QStringLiteral("Vireot"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(WindowScenes::defaultMainWindowSize);
        window.setSource(mainViewSource());
        ok &= save(window, dir, QStringLiteral("main-") + suffix);
    };
    BuildKeys noKeys({}, {});
    keyless(noKeys, false, QStringLiteral("no-keys"));
    BuildKeys noChatKey(standInKey, {});
    keyless(noChatKey, true, QStringLiteral("no-chat-key"));
    clerk.setUser({});
    return ok ? 0 : 1;
}
