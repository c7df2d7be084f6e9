#include "app/Application.h"

#include "app/AppDelegate.h"
#include "app/BuildKeys.h"
#include "app/SingleInstance.h"
#include "app/WindowScenes.h"
#include "auth/ClerkClient.h"
#include "engine/KeyboardMonitor.h"
#include "engine/MonitorFactory.h"
#include "log/EventLogger.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTimer>
#include <config/BuildConfig.h>
#include <qcoro/qcoroqml.h>

// The views are the Vireot.UI module's, linked in statically.
Q_IMPORT_QML_PLUGIN(Vireot_UIPlugin)

void chooseSceneGraphBackend()
{
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

QUrl popoverViewSource()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Vireot/UI/MenuBarContentView.qml"));
}

QUrl mainViewSource()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Vireot/UI/MainAppView.qml"));
}

namespace {
// The engine's dynamic property that holds the factory its views' monitors come from.
constexpr char monitorsProperty[] = "vireotMonitors";
} // namespace

void exposeToQml(QQmlEngine &engine, QObject *clerk, AppDelegate *shell, QObject *buildKeys, MonitorFactory *monitors)
{
    static const bool registered = [] {
        QCoro::Qml::registerTypes();
        qmlRegisterType<KeyboardMonitor>("Vireot.Engine", 1, 0, "KeyboardMonitor");
        qmlRegisterType<EventLogger>("Vireot.Engine", 1, 0, "EventLogger");
        // One per engine: the factory the engine was given, or one that makes idle monitors.
        qmlRegisterSingletonType<MonitorFactory>("Vireot.Engine", 1, 0, "Monitors", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            auto *factory = engine->property(monitorsProperty).value<MonitorFactory *>();
            if (!factory)
                factory = new MonitorFactory({}, {}, engine);
            QQmlEngine::setObjectOwnership(factory, QQmlEngine::CppOwnership);
            return factory;
        });
        return true;
    }();
    Q_UNUSED(registered);
    engine.setProperty(monitorsProperty, QVariant::fromValue(monitors));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("clerk"), clerk);
    engine.rootContext()->setContextProperty(QStringLiteral("shell"), shell);
    engine.rootContext()->setContextProperty(QStringLiteral("buildKeys"), buildKeys);
}

Application::Application(SingleInstance &instance, QStringList launchAddresses, QObject *parent)
    : QObject(parent)
    , m_buildKeys(BuildKeys::fromBuildConfig())
{
    QGuiApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    m_scenes = std::make_unique<WindowScenes>([this]() -> QQmlEngine & { return viewEngine(); }, mainViewSource());
    AppDelegate::Options options;
    options.publishableKey = QString::fromUtf8(config::clerkPublishableKey);
    options.appId = QString::fromUtf8(config::appId);
    options.popoverSource = popoverViewSource();
    options.websiteUrl = QUrl(QString::fromUtf8(config::websiteUrl));
    options.openPopoverWhenSignedOut = true;
    auto &clerk = auth::ClerkClient::shared();
    m_delegate = std::make_unique<AppDelegate>(clerk, *m_scenes, std::move(options));

    connect(&instance, &SingleInstance::openRequested, m_delegate.get(), &AppDelegate::receiveOpenRequest);
    // The Vireot the desktop started as its input method takes this one's place.
    connect(&instance, &SingleInstance::takeOverRequested, m_delegate.get(), &AppDelegate::quit);
    QTimer::singleShot(0, m_delegate.get(), [this, launchAddresses] {
        m_delegate->startUp();
        if (!launchAddresses.isEmpty())
            m_delegate->receiveOpenRequest(launchAddresses);
    });
}

QQmlEngine &Application::viewEngine()
{
    // Made with the first view (the popover's first showing, or a main window): a launch that
    // only puts the icon in the tray spends nothing on it.
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        m_monitors = std::make_unique<MonitorFactory>(platform::defaultServices(), QString::fromUtf8(config::chatApiKey));
        exposeToQml(*m_engine, &auth::ClerkClient::shared(), m_delegate.get(), m_buildKeys.get(), m_monitors.get());
    }
    return *m_engine;
}

Application::~Application()
{
    // Windows and popover go before the engine their views run in.
    m_delegate.reset();
    m_scenes.reset();
}
