#include "app/WindowScenes.h"

#include "app/WindowActivation.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QRect>
#include <QScreen>

#include <algorithm>

namespace {
// A title bar of the common window managers at twice the usual scale, with a border.
constexpr int titleBarRoom = 48;
} // namespace

QSize mainWindowSize(QSize minimum, const QRect &workArea)
{
    const QSize room(workArea.width(), std::max(0, workArea.height() - titleBarRoom));
    return WindowScenes::defaultMainWindowSize.expandedTo(minimum).boundedTo(room);
}

WindowScenes::WindowScenes(EngineProvider engine, QUrl mainViewSource, QObject *parent)
    : QObject(parent)
    , m_engine(std::move(engine))
    , m_mainViewSource(std::move(mainViewSource))
{
}

WindowScenes::~WindowScenes()
{
    for (const auto &view : std::as_const(m_views))
        delete view.data();
}

QQuickView *WindowScenes::createView(const QString &title)
{
    auto *view = new QQuickView(&m_engine(), nullptr);
    view->setTitle(title);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(m_mainViewSource);

    // The window cannot be smaller than its content asks for (minimumWidth/minimumHeight on the
    // view's root) unless the screen is, and opens at the default size or that minimum, whichever
    // is larger, within the work area of the screen under the pointer (where window managers put
    // new windows).
    QSize minimum;
    if (QQuickItem *root = view->rootObject())
        minimum = QSize(root->property("minimumWidth").toInt(), root->property("minimumHeight").toInt());
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? mainWindowSize(minimum, screen->availableGeometry()) : defaultMainWindowSize.expandedTo(minimum);
    view->setMinimumSize(minimum.boundedTo(size));
    view->resize(size);

    view->create();
    if (m_policy == ActivationPolicy::TrayOnly)
        setSkipTaskbar(view, true);
    // Closing a window ends its view (and the view's monitor and log).
    connect(view, &QWindow::visibleChanged, view, [view](bool visible) {
        if (!visible)
            view->deleteLater();
    });
    m_views.removeAll(nullptr);
    m_views << view;
    return view;
}

QQuickView *WindowScenes::openNewMainWindow()
{
    // However it was asked for, a main window makes the application a regular one: the window
    // gets its taskbar entry, and so do the others from now on.
    setActivationPolicy(ActivationPolicy::Regular);
    QQuickView *view = nullptr;
    m_views.removeAll(nullptr);
    for (const auto &open : std::as_const(m_views)) {
        if (open->isVisible() && open->title() == mainWindowTitle()) {
            view = open;
            break;
        }
    }
    if (!view) {
        view = createView(mainWindowTitle());
        view->show();
    }
    makeKeyAndOrderFront(view);
    emit mainWindowOpened(view);
    return view;
}

QQuickView *WindowScenes::openSettingsWindow()
{
    if (!m_settingsWindow)
        m_settingsWindow = createView(settingsWindowTitle());
    m_settingsWindow->show();
    makeKeyAndOrderFront(m_settingsWindow);
    return m_settingsWindow;
}

QList<QWindow *> WindowScenes::windowsTitled(const QString &title)
{
    QList<QWindow *> windows;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->title() == title)
            windows << window;
    return windows;
}

void WindowScenes::makeKeyAndOrderFront(QWindow *window)
{
    activateWindow(window);
}

void WindowScenes::setActivationPolicy(ActivationPolicy policy)
{
    if (m_policy == policy)
        return;
    m_policy = policy;
    m_views.removeAll(nullptr);
    for (const auto &view : std::as_const(m_views))
        setSkipTaskbar(view, policy == ActivationPolicy::TrayOnly);
}
