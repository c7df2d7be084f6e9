#pragma once

#include "app/AppUrl.h"
#include "app/PopoverWindow.h"
#include "app/WindowActivation.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class KeyboardMonitor;
class QMenu;
class WindowScenes;

namespace auth {
class ClerkClient;
}

// The application delegate: sets the shell up once launching has finished (authentication
// client, tray icon, popover), opens or raises the main window on request, and receives the
// addresses of the vireotmac scheme. Its lines go to standard output, not to an activity log.
//
// Where the desktop shows no tray icons (stock GNOME), the popover cannot be reached: launching
// then opens the main window, whose view offers the sign-in panel itself (trayAvailable), and a
// later start of Vireot brings the main window back.
//
// The tray icon and its tooltip say where Vireot stands: signed out, off (the icon dimmed), or
// on. On a start with nobody signed in the popover opens by itself with the sign-in; a later
// start brings the main window, tray or not.
class AppDelegate : public QObject
{
    Q_OBJECT
    // False once the desktop was found to show no tray icons; true until then.
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged)

public:
    struct Options
    {
        QString publishableKey;
        QString appId; // keyring service of the authentication client
        QString menuBarIconAsset = QStringLiteral(":/vireot/MenuBarIcon.png");
        QUrl popoverSource;
        QUrl websiteUrl;
        // One line of standard output; tests capture them.
        std::function<void(const QString &)> print;
        // The desktop's "open this address" (xdg-open behind QDesktopServices).
        std::function<bool(const QUrl &)> openUrl;
        // The desktop entry that registers the vireotmac scheme for this application (empty:
        // appId + ".desktop"). A "vireotmac://main" request goes through the desktop only when
        // the scheme's handler is this entry; otherwise the shell opens the window itself.
        QString desktopFileId;
        // How long asking the desktop for the scheme's handler may take.
        std::chrono::milliseconds schemeQueryTimeout{3000};
        // How long a "vireotmac://main" request may take to come back before the shell opens
        // the window itself (a handler that does not hand it back).
        std::chrono::milliseconds mainWindowRequestTimeout{5000};
        // Whether the desktop shows tray icons (tray::systemTrayPresent() when empty).
        std::function<QCoro::Task<bool>()> trayPresence;
        // Whether the launch opens the popover by itself when nobody is signed in (the first
        // start): the application's choice; off for shells that only test the icon's clicks.
        bool openPopoverWhenSignedOut = false;
    };

    // What the tray icon shows.
    enum class TrayState { SignedOut, Off, On };

    AppDelegate(auth::ClerkClient &clerk, WindowScenes &scenes, Options options, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Once, when launching has finished: accessory policy, the authentication client configured
    // and its load queued, the tray icon. The popover is built when first shown.
    void startUp();
    // Configures the shared authentication client and queues its load, at most once.
    void configureClerk();
    // Shows the popover under the tray icon, or closes it.
    Q_INVOKABLE void togglePopover();
    // Closes the popover if it is open (Escape in its view).
    Q_INVOKABLE void closePopover();
    // A view's monitor, followed for the tray icon while it lives.
    Q_INVOKABLE void watchMonitor(QObject *monitor);
    TrayState trayState() const;
    // Regular policy; raises the first main window, or asks the desktop for a new one.
    void openMainWindow();
    // application(_:open:): the addresses handed to the application, in order.
    void openUrls(const QStringList &addresses);
    // The platform's side of an open request: a pending request for a main window is answered
    // with a new main window; everything else goes to openUrls(). A start without addresses
    // asks for nothing where there is a tray, and brings the main window where there is none.
    // The activation is used for the window this request brings to the front.
    void receiveOpenRequest(const QStringList &addresses, const WindowActivation &activation = {});
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // The tray icon when the "MenuBarIcon" asset is missing: "vi" centred in 24 × 16.
    QPixmap createMenuBarLogo() const;

    // For the views: raise the main window, or request one (the policy is left alone).
    Q_INVOKABLE void openMainApp();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openSettings();
    // Quits in order (monitors stopped, keyring writes finished), as the tray menu's "Quit
    // Vireot" does; the main window offers it where there is no tray menu.
    Q_INVOKABLE void quit();

    bool trayAvailable() const { return m_trayAvailable; }
    // Asks the desktop again whether it shows tray icons (at most one question at a time).
    void refreshTrayPresence();
    bool trayCheckPending() const { return m_checkingTray; }

    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    // Null until the popover is first shown.
    PopoverWindow *popover() const { return m_popover; }
    bool mainWindowRequestPending() const { return m_checkingScheme || m_mainWindowRequest.isActive(); }

signals:
    // An address of the vireotmac scheme that is not "main" (an OAuth redirect).
    void oauthCallback(const QUrl &url);
    // The load queued by configureClerk() has printed its lines.
    void clerkLoadFinished();
    void trayAvailableChanged();
    // The launch's question about the tray has been answered (and acted on).
    void trayChecked();

private:
    QCoro::Task<> loadClerk();
    QPixmap menuBarIcon() const;
    void requestMainWindow();
    QCoro::Task<> askDesktopForMainWindow(QUrl url);
    QCoro::Task<> checkTray(bool atLaunch, bool bringMainWindow);
    // Raises the main window, or opens one unless one is on its way already.
    void showMainWindow();
    void showPopover(const QRect &anchor);
    // The icon and tooltip for the current state.
    void updateTrayState();
    // The first start's popover, once the session is known and the icon is in the tray.
    void greetIfSignedOut(int attemptsLeft);
    void print(const QString &line) const;

    auth::ClerkClient &m_clerk;
    WindowScenes &m_scenes;
    Options m_options;
    bool m_clerkConfigured = false;
    bool m_checkingScheme = false;
    bool m_trayAvailable = true;
    bool m_checkingTray = false;
    bool m_mainWindowWanted = false; // a start asked for it while the tray was being checked
    QPointer<QSystemTrayIcon> m_statusItem;
    QPixmap m_icon;
    QList<QPointer<KeyboardMonitor>> m_monitors;
    bool m_clerkLoaded = false;
    bool m_trayChecked = false;
    bool m_greeted = false;
    std::optional<TrayState> m_shownState;
    QPointer<PopoverWindow> m_popover;
    QMenu *m_menu = nullptr;
    QTimer m_mainWindowRequest;
};
