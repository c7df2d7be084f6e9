#pragma once

// One application shell in the test process: a QML engine, the window scenes and a delegate
// around its own authentication client, with the printed lines and the addresses handed to the
// desktop captured instead of going to standard output and xdg-open.

#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/WindowScenes.h"
#include "auth/ClerkClient.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QStringList>
#include <QWindow>

#include <memory>

struct ShellFixture
{
    explicit ShellFixture(const QString &publishableKey = {},
                          std::shared_ptr<auth::TokenStore> store = std::make_shared<auth::MemoryTokenStore>(),
                          std::chrono::milliseconds mainWindowRequestTimeout = std::chrono::seconds(30),
                          const QString &menuBarIconAsset = QStringLiteral(":/no/such/asset.png"))
        : scenes(&engine, mainViewSource())
    {
        chooseSceneGraphBackend(); // the views drawn as the application draws them
        QGuiApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
        clerk.setTokenStore(std::move(store));
        AppDelegate::Options options;
        options.publishableKey = publishableKey;
        options.appId = QStringLiteral("app.vireot.Test");
        options.menuBarIconAsset = menuBarIconAsset;
        options.popoverSource = popoverViewSource();
        options.print = [this](const QString &line) { lines << line; };
        options.openUrl = [this](const QUrl &url) {
            opened << url.toString();
            return true;
        };
        options.mainWindowRequestTimeout = mainWindowRequestTimeout;
        delegate = std::make_unique<AppDelegate>(clerk, engine, scenes, std::move(options));
        exposeToQml(engine, &clerk, delegate.get());
    }

    ~ShellFixture()
    {
        delegate.reset(); // popover first, then the windows, then the engine
    }

    auth::ClerkClient clerk; // outlives the views that bind to it
    QQmlEngine engine;
    WindowScenes scenes;
    std::unique_ptr<AppDelegate> delegate;
    QStringList lines;
    QStringList opened;
};

// The window's _NET_WM_STATE atoms as xprop names them.
inline QString netWmState(QWindow *window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QStringLiteral("_NET_WM_STATE")});
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}
