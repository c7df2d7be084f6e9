#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

class AppDelegate;
class BuildKeys;
class MonitorFactory;
class QQmlEngine;
class SingleInstance;
class WindowScenes;

// The application's entry type: one QML engine for every view (made with the first view), the
// window scenes, the delegate, and the routing of open requests (command line and other
// instances) to the delegate. The delegate's launch handler runs once the event loop has started.
class Application : public QObject
{
    Q_OBJECT

public:
    Application(SingleInstance &instance, QStringList launchAddresses, QObject *parent = nullptr);
    ~Application() override;

    AppDelegate &delegate() const { return *m_delegate; }

private:
    QQmlEngine &viewEngine();

    std::unique_ptr<BuildKeys> m_buildKeys;
    // The views' monitors, made with the engine: the default platform services are asked for then.
    std::unique_ptr<MonitorFactory> m_monitors;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<WindowScenes> m_scenes;
    std::unique_ptr<AppDelegate> m_delegate;
};

// Qt Quick draws the views with its software renderer unless the user picked another through
// Qt's own QT_QUICK_BACKEND variable. The views use no shaders, and a GL stack (Mesa's llvmpipe
// where no GPU driver is at hand) costs tens of MiB and a probe at the first window. Call before
// any Qt Quick window exists.
void chooseSceneGraphBackend();

// The QML roots the shell hosts (module Vireot.UI): the popover's view, and the view of the main
// and settings windows.
QUrl popoverViewSource();
QUrl mainViewSource();

// Makes the shell's objects and types known to the views of `engine`: the shared authentication
// client as "clerk", the delegate as "shell", what the build is missing (BuildKeys) as
// "buildKeys", and the engine types KeyboardMonitor and EventLogger and the views' monitor
// factory as the singleton "Monitors" (module Vireot.Engine). Without a factory the views' monitors
// have no platform services and no key, and never start.
void exposeToQml(QQmlEngine &engine, QObject *clerk, AppDelegate *shell, QObject *buildKeys = nullptr,
                 MonitorFactory *monitors = nullptr);
