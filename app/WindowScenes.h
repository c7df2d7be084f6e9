#pragma once

#include "app/ActivationPolicy.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <functional>

class QQmlEngine;
class QQuickView;
class QRect;
class QWindow;

// The size a main window opens at for a view that needs at least `minimum`: the default size, or
// the minimum where larger, within `workArea` (the screen less its panels) less room for the
// title bar the window manager adds. The view scrolls what does not fit.
QSize mainWindowSize(QSize minimum, const QRect &workArea);

// The application's two window scenes: main windows titled "Vireot" (each a new main view with
// its own monitor and log, destroyed when closed) and the single settings window, which shows
// the same view under another title. Also keeps the activation policy: while accessory, the
// windows carry no taskbar entry.
class WindowScenes : public QObject
{
    Q_OBJECT

public:
    static constexpr QSize defaultMainWindowSize{600, 770};

    // The QML engine every view runs in, asked for when a view is built (the application makes
    // it then: a launch that only shows the tray icon needs none).
    using EngineProvider = std::function<QQmlEngine &()>;

    WindowScenes(EngineProvider engine, QUrl mainViewSource, QObject *parent = nullptr);
    ~WindowScenes() override;

    QQmlEngine &engine() const { return m_engine(); }

    static QString mainWindowTitle() { return QStringLiteral("Vireot"); }
    static QString settingsWindowTitle() { return QStringLiteral("Vireot Settings"); }

    // The main window, shown and brought to the front: the scene's answer to a
    // "vireotmac://main" request. There is one: a window is created only when none is open. The
    // application becomes a regular one (if it was not yet) before the window is created.
    QQuickView *openNewMainWindow();
    // Shows the settings window, creating it the first time, and brings it to the front (the
    // tray menu's "Settings…" brings the main window instead).
    QQuickView *openSettingsWindow();

    // The application's visible top-level windows with exactly this title, in window-list order.
    static QList<QWindow *> windowsTitled(const QString &title);
    // Makes the window the key window, brings it to the front and activates the application, with
    // the activation of the latest start if one is pending (setPendingActivation()).
    static void makeKeyAndOrderFront(QWindow *window);

    ActivationPolicy activationPolicy() const { return m_policy; }
    void setActivationPolicy(ActivationPolicy policy);

signals:
    void mainWindowOpened(QQuickView *window);

private:
    QQuickView *createView(const QString &title);

    EngineProvider m_engine;
    QUrl m_mainViewSource;
    ActivationPolicy m_policy = ActivationPolicy::TrayOnly;
    QList<QPointer<QQuickView>> m_views;
    QPointer<QQuickView> m_settingsWindow;
};
