// Process entry. For now the engine runs headless: it reports what access it has and waits.
#include "engine/KeyboardMonitor.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vireot"));

    EventLogger logger;
    KeyboardMonitor monitor;
    monitor.setLogger(&logger);
    monitor.requestPermissions();
    return app.exec();
}
