#pragma once

// One application shell in the test process: a QML engine, the window scenes and a delegate
// around its own authentication client, with the printed lines and the addresses handed to the
// desktop captured instead of going to standard output and xdg-open.

#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/BuildKeys.h"
#include "app/WindowScenes.h"
#include "auth/ClerkClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QStringList>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>

// The tray question's answer in tests that set it themselves.
inline QCoro::Task<bool> trayAnswer(bool present)
{
    co_return present;
}

struct ShellFixture
{
    // How the fixture's delegate learns whether the desktop shows tray icons: the answer the
    // test sets in `trayPresent` (a tray, unless a test says otherwise), or the real question
    // to the X server and the session bus.
    enum class TrayCheck { Stubbed, Real };

    explicit ShellFixture(const QString &publishableKey = {},
                          std::shared_ptr<auth::TokenStore> store = std::make_shared<auth::MemoryTokenStore>(),
                          std::chrono::milliseconds mainWindowRequestTimeout = std::chrono::seconds(30),
                          const QString &menuBarIconAsset = QStringLiteral(":/no/such/asset.png"),
                          TrayCheck trayCheck = TrayCheck::Stubbed, bool openPopoverWhenSignedOut = false)
        : scenes([this]() -> QQmlEngine & { return engine; }, mainViewSource())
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
        options.openPopoverWhenSignedOut = openPopoverWhenSignedOut;
        if (trayCheck == TrayCheck::Stubbed)
            options.trayPresence = [this] { return trayAnswer(trayPresent); };
        delegate = std::make_unique<AppDelegate>(clerk, scenes, std::move(options));
        exposeToQml(engine, &clerk, delegate.get(), &buildKeys);
    }

    ~ShellFixture()
    {
        // A question about the tray still on its way (one of the windows took the focus) is
        // answered before the delegate goes, so nothing of it is left suspended.
        const QDeadlineTimer deadline(10000);
        while (delegate->trayCheckPending() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        delegate.reset(); // popover first, then the windows, then the engine
    }

    auth::ClerkClient clerk; // outlives the views that bind to it
    BuildKeys buildKeys{QStringLiteral("pk_test_Y2xlcmsuZXhhbXBsZS5jb20k"), QStringLiteral("test-chat-key")};
    QQmlEngine engine;
    WindowScenes scenes;
    std::unique_ptr<AppDelegate> delegate;
    bool trayPresent = true;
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

// The desktop's registry of URL-scheme handlers, private to the test process: empty XDG folders
// (so xdg-mime finds no handler for vireotmac), into which a handler can be registered.
struct PrivateDesktop
{
    PrivateDesktop()
    {
        for (const char *folder : {"data/applications", "config", "data-dirs", "config-dirs"})
            QDir(home.path()).mkpath(QString::fromLatin1(folder));
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_DIRS", home.filePath(QStringLiteral("data-dirs")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", home.filePath(QStringLiteral("config-dirs")).toUtf8());
    }

    // A desktop entry `desktopFileId` that runs nothing of ours, the default for vireotmac
    // addresses (as scripts/install-desktop-entry registers Vireot's).
    bool registerHandler(const QString &desktopFileId)
    {
        QFile entry(home.filePath(QStringLiteral("data/applications/") + desktopFileId));
        QFile list(home.filePath(QStringLiteral("config/mimeapps.list")));
        if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !list.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        entry.write("[Desktop Entry]\nType=Application\nName=Handler\nExec=true %u\n"
                    "MimeType=x-scheme-handler/vireotmac;\n");
        list.write("[Default Applications]\nx-scheme-handler/vireotmac=" + desktopFileId.toUtf8() + "\n");
        return true;
    }

    void unregisterHandler()
    {
        QFile::remove(home.filePath(QStringLiteral("config/mimeapps.list")));
        QDir applications(home.filePath(QStringLiteral("data/applications")));
        for (const QString &entry : applications.entryList({QStringLiteral("*.desktop")}, QDir::Files))
            applications.remove(entry);
    }

    QTemporaryDir home;
};
