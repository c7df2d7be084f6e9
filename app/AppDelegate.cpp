#include "app/AppDelegate.h"

#include "app/PopoverWindow.h"
#include "app/QuitInOrder.h"
#include "app/SchemeHandler.h"
#include "app/TrayPresence.h"
#include "app/WindowScenes.h"
#include "auth/ClerkClient.h"
#include "engine/KeyboardMonitor.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdio>
#include <utility>

namespace {

const QString productName = QStringLiteral("Vireot");
const QString ourScheme = QStringLiteral("vireotmac");
const QString mainHost = QStringLiteral("main");

void printToStandardOutput(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

bool isMainRequest(const AppUrl &url)
{
    return url.scheme == ourScheme && url.host == mainHost;
}

// The icon while monitoring is off: the same drawing, faded.
QPixmap dimmed(const QPixmap &icon)
{
    QPixmap faded(icon.size());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(0.4);
    painter.drawPixmap(0, 0, icon);
    return faded;
}

} // namespace

AppDelegate::AppDelegate(auth::ClerkClient &clerk, WindowScenes &scenes, Options options, QObject *parent)
    : QObject(parent)
    , m_clerk(clerk)
    , m_scenes(scenes)
    , m_options(std::move(options))
{
    if (!m_options.print)
        m_options.print = printToStandardOutput;
    if (!m_options.openUrl)
        m_options.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (m_options.desktopFileId.isEmpty())
        m_options.desktopFileId = m_options.appId + QStringLiteral(".desktop");
    if (!m_options.trayPresence)
        m_options.trayPresence = [] { return tray::systemTrayPresent(); };

    m_mainWindowRequest.setSingleShot(true);
    m_mainWindowRequest.setInterval(m_options.mainWindowRequestTimeout);
    connect(&m_mainWindowRequest, &QTimer::timeout, this, [this] {
        // The desktop did not hand the request back (the scheme is not registered): answer it here.
        if (WindowScenes::windowsTitled(WindowScenes::mainWindowTitle()).isEmpty())
            m_scenes.openNewMainWindow();
    });
    connect(&m_scenes, &WindowScenes::mainWindowOpened, &m_mainWindowRequest, &QTimer::stop);
    // A tray may come or go while Vireot runs (a panel restarted, an extension switched): when
    // one of its windows takes the focus the question is asked again, so that a main window
    // that still points to the tray icon offers the sign-in panel once there is none.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window && window != m_popover.data())
            refreshTrayPresence();
    });
}

AppDelegate::~AppDelegate()
{
    delete m_popover.data();
    delete m_statusItem.data();
    delete m_menu;
}

void AppDelegate::print(const QString &line) const
{
    m_options.print(line);
}

void AppDelegate::startUp()
{
    m_scenes.setActivationPolicy(ActivationPolicy::TrayOnly);
    configureClerk();

    // The tray may appear after us (a panel starting late): Qt embeds the icon once it does.
    m_statusItem = new QSystemTrayIcon;
    m_icon = menuBarIcon();
    updateTrayState();
    connect(&m_clerk, &auth::ClerkClient::sessionChanged, this, &AppDelegate::updateTrayState);
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // every click toggles; Qt reports a second quick click as a double click
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            togglePopover();
    });
    m_menu = new QMenu;
    m_menu->addAction(QStringLiteral("Open Vireot"), this, &AppDelegate::openMainWindow);
    m_menu->addAction(QStringLiteral("Settings…"), this, &AppDelegate::openSettings);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit Vireot"), this, &AppDelegate::quit);
    m_statusItem->setContextMenu(m_menu);
    m_statusItem->show();
    // The popover is built the first time it is shown (togglePopover()): most runs never need it.

    print(QStringLiteral("📱 Tray app initialized - OAuth ready"));
    checkTray(true, false);
}

void AppDelegate::refreshTrayPresence()
{
    checkTray(false, false);
}

QCoro::Task<> AppDelegate::checkTray(bool atLaunch, bool bringMainWindow)
{
    if (bringMainWindow)
        m_mainWindowWanted = true;
    if (m_checkingTray)
        co_return; // the question on its way answers this one too
    m_checkingTray = true;
    const QPointer<AppDelegate> self(this);
    const bool present = co_await m_options.trayPresence();
    if (!self)
        co_return;
    m_checkingTray = false;
    const bool wanted = std::exchange(m_mainWindowWanted, false);
    if (present != m_trayAvailable) {
        m_trayAvailable = present;
        emit trayAvailableChanged();
    }
    if (!present && (atLaunch || wanted)) {
        if (atLaunch)
            print(QStringLiteral("🪟 No system tray on this desktop: opening the main window"));
        showMainWindow();
    }
    if (atLaunch) {
        m_trayChecked = true;
        emit trayChecked();
        greetIfSignedOut(20);
    }
}

void AppDelegate::showMainWindow()
{
    const auto windows = WindowScenes::windowsTitled(WindowScenes::mainWindowTitle());
    if (windows.isEmpty() && mainWindowRequestPending())
        return; // the requested one brings itself to the front
    const WindowActivation activation = pendingActivation();
    QString line = QStringLiteral("🪟 Bringing the main window to the front");
    if (!activation.token.isEmpty() && !activation.startupId.isEmpty())
        line += QStringLiteral(" with the activation token and startup id of the latest start");
    else if (!activation.token.isEmpty())
        line += QStringLiteral(" with the activation token of the latest start");
    else if (!activation.startupId.isEmpty())
        line += QStringLiteral(" with the startup id of the latest start");
    print(line);
    if (windows.isEmpty()) {
        m_scenes.openNewMainWindow();
        return;
    }
    m_scenes.setActivationPolicy(ActivationPolicy::Regular);
    WindowScenes::makeKeyAndOrderFront(windows.first());
}

void AppDelegate::configureClerk()
{
    if (!m_clerk.publishableKey().isEmpty() || m_clerkConfigured) {
        print(QStringLiteral("✅ Clerk already configured"));
        return;
    }
    print(QStringLiteral("🔧 Configuring Clerk with publishable key..."));
    m_clerk.configure(m_options.publishableKey, false, m_options.appId);
    m_clerkConfigured = true;
    // The load runs after the launch handler has returned.
    QTimer::singleShot(0, this, [this] { loadClerk(); });
}

QCoro::Task<> AppDelegate::loadClerk()
{
    print(QStringLiteral("📥 Loading Clerk..."));
    const QPointer<AppDelegate> self(this);
    const auto loaded = co_await m_clerk.load();
    if (!self)
        co_return;
    if (loaded.ok()) {
        print(QStringLiteral("✅ Clerk loaded successfully"));
        if (m_clerk.isSignedIn())
            print(QStringLiteral("👤 User already signed in: ") + m_clerk.session()->user->displayText());
        else
            print(QStringLiteral("👤 No user currently signed in"));
    } else {
        print(QStringLiteral("💥 Error loading Clerk: ") + loaded.errorDescription());
    }
    m_clerkLoaded = true;
    emit clerkLoadFinished();
    greetIfSignedOut(20);
}

void AppDelegate::greetIfSignedOut(int attemptsLeft)
{
    // Once the session is known and the tray has been asked about, whichever comes last.
    if (!m_options.openPopoverWhenSignedOut || m_greeted || !m_clerkLoaded || !m_trayChecked)
        return;
    if (!m_trayAvailable || !m_statusItem || m_clerk.isSignedIn()) {
        m_greeted = true; // the main window offers the sign-in, or nobody needs it
        return;
    }
    QRect anchor = m_statusItem->geometry();
    if (anchor.isEmpty() && attemptsLeft > 0) {
        // The tray embeds the icon a moment after it is shown: the popover goes under it.
        QTimer::singleShot(100, this, [this, attemptsLeft] { greetIfSignedOut(attemptsLeft - 1); });
        return;
    }
    m_greeted = true;
    if (m_popover && m_popover->isShown())
        return;
    if (anchor.isEmpty()) { // a tray that does not say where the icon is: the top right corner
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        anchor = QRect(QPoint(available.right() - 23, available.top() - 1), QSize(24, 1));
    }
    showPopover(anchor);
}

AppDelegate::TrayState AppDelegate::trayState() const
{
    if (!m_clerk.isSignedIn())
        return TrayState::SignedOut;
    for (const auto &monitor : m_monitors)
        if (monitor && monitor->isMonitoring())
            return TrayState::On;
    return TrayState::Off;
}

void AppDelegate::updateTrayState()
{
    if (!m_statusItem)
        return;
    const TrayState state = trayState();
    if (m_shownState == state)
        return;
    m_shownState = state;
    switch (state) {
    case TrayState::SignedOut:
        m_statusItem->setToolTip(QStringLiteral("Vireot: signed out"));
        break;
    case TrayState::Off:
        m_statusItem->setToolTip(QStringLiteral("Vireot: off"));
        break;
    case TrayState::On:
        m_statusItem->setToolTip(QStringLiteral("Vireot: on"));
        break;
    }
    m_statusItem->setIcon(QIcon(state == TrayState::Off ? dimmed(m_icon) : m_icon));
}

void AppDelegate::watchMonitor(QObject *object)
{
    auto *monitor = qobject_cast<KeyboardMonitor *>(object);
    m_monitors.removeAll(nullptr);
    if (!monitor || m_monitors.contains(monitor))
        return;
    m_monitors << monitor;
    connect(monitor, &KeyboardMonitor::isMonitoringChanged, this, &AppDelegate::updateTrayState);
    connect(monitor, &QObject::destroyed, this, &AppDelegate::updateTrayState);
    updateTrayState();
}

QPixmap AppDelegate::menuBarIcon() const
{
    if (!QFile::exists(m_options.menuBarIconAsset))
        return createMenuBarLogo();
    const QImage asset(m_options.menuBarIconAsset);
    if (asset.isNull())
        return createMenuBarLogo();
    QPixmap icon(18, 18);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, 18, 18), asset);
    return icon;
}

QPixmap AppDelegate::createMenuBarLogo() const
{
    QPixmap logo(24, 16);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(QApplication::palette().color(QPalette::Highlight)); // the desktop's accent colour

    const QString text = productName.left(2).toLower();
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    painter.drawText(QRectF(QPointF((24 - size.width()) * 0.5, (16 - size.height()) * 0.5), size),
                     Qt::AlignLeft | Qt::AlignTop, text);
    return logo;
}

void AppDelegate::togglePopover()
{
    const QRect icon = m_statusItem ? m_statusItem->geometry() : QRect();
    if (m_popover && (m_popover->isShown() || m_popover->justClosedByFocusLossIn(icon))) {
        m_popover->performClose();
        return;
    }
    if (!m_statusItem)
        return;
    QRect anchor = icon;
    if (anchor.isEmpty()) // a tray that does not tell where the icon is: the pointer is on it
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    showPopover(anchor);
}

void AppDelegate::showPopover(const QRect &anchor)
{
    if (!m_popover)
        m_popover = new PopoverWindow(&m_scenes.engine(), m_options.popoverSource);
    m_popover->showRelativeTo(anchor);
}

void AppDelegate::closePopover()
{
    if (m_popover && m_popover->isShown())
        m_popover->performClose();
}

void AppDelegate::openMainWindow()
{
    m_scenes.setActivationPolicy(ActivationPolicy::Regular);
    const auto windows = WindowScenes::windowsTitled(WindowScenes::mainWindowTitle());
    if (windows.isEmpty()) {
        requestMainWindow();
        return;
    }
    WindowScenes::makeKeyAndOrderFront(windows.first());
}

void AppDelegate::requestMainWindow()
{
    // One request at a time: it comes back to us as an open request and is answered with a window.
    if (mainWindowRequestPending())
        return;
    const QUrl url(ourScheme + QStringLiteral("://") + mainHost, QUrl::StrictMode);
    if (!url.isValid())
        return;
    askDesktopForMainWindow(url);
}

QCoro::Task<> AppDelegate::askDesktopForMainWindow(QUrl url)
{
    // The round trip through the desktop is how a main window is asked for, but only when the
    // desktop would hand the address back to this application: with no handler registered
    // xdg-open passes it to a web browser.
    m_checkingScheme = true;
    const QPointer<AppDelegate> self(this);
    const QString handler = co_await defaultSchemeHandler(ourScheme, m_options.schemeQueryTimeout);
    if (!self)
        co_return;
    m_checkingScheme = false;

    const auto windows = WindowScenes::windowsTitled(WindowScenes::mainWindowTitle());
    if (!windows.isEmpty()) { // one appeared meanwhile
        WindowScenes::makeKeyAndOrderFront(windows.first());
        co_return;
    }
    if (handler != m_options.desktopFileId) {
        m_scenes.openNewMainWindow();
        co_return;
    }
    m_mainWindowRequest.start();
    if (!m_options.openUrl(url)) { // the desktop could not take the address at all
        m_mainWindowRequest.stop();
        m_scenes.openNewMainWindow();
    }
}

void AppDelegate::openUrls(const QStringList &addresses)
{
    QList<AppUrl> urls;
    for (const QString &address : addresses)
        urls << AppUrl::parse(address);
    print(QStringLiteral("🔗 App delegate received URLs: ") + describeUrlList(urls));
    for (const AppUrl &url : std::as_const(urls)) {
        if (url.scheme != ourScheme)
            continue;
        if (url.host == mainHost) {
            openMainWindow();
            continue;
        }
        print(QStringLiteral("🔑 Handling OAuth URL in AppDelegate: ") + url.text);
        emit oauthCallback(url.toUrl());
    }
}

void AppDelegate::receiveOpenRequest(const QStringList &addresses, const WindowActivation &activation)
{
    setPendingActivation(activation);
    QStringList rest;
    for (const QString &address : addresses) {
        if (m_mainWindowRequest.isActive() && isMainRequest(AppUrl::parse(address))) {
            m_scenes.openNewMainWindow(); // stops the request
            continue;
        }
        rest << address;
    }
    // A second start without addresses is the user asking for Vireot: the main window comes to
    // the front, tray or not (and the tray is asked about again).
    if (addresses.isEmpty()) {
        showMainWindow();
        refreshTrayPresence();
    }
    if (!rest.isEmpty())
        openUrls(rest);
}

void AppDelegate::openMainApp()
{
    const auto windows = WindowScenes::windowsTitled(WindowScenes::mainWindowTitle());
    if (windows.isEmpty())
        requestMainWindow();
    else
        WindowScenes::makeKeyAndOrderFront(windows.first());
}

void AppDelegate::openWebsite()
{
    if (m_options.websiteUrl.isValid())
        m_options.openUrl(m_options.websiteUrl);
}

void AppDelegate::openSettings()
{
    // The settings are the main window's: one window, with its taskbar entry.
    openMainWindow();
}

void AppDelegate::quit()
{
    quitInOrder::now([this](const QString &line) { print(line); });
}
