#include "engine/MonitorFactory.h"

#include "engine/KeyboardMonitor.h"

#include <QQmlEngine>

MonitorFactory::MonitorFactory(platform::Services services, QString apiKey, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_apiKey(std::move(apiKey))
{
}

MonitorFactory::~MonitorFactory()
{
    for (KeyboardMonitor *monitor : monitors())
        monitor->setFactory(nullptr);
}

KeyboardMonitor *MonitorFactory::create(const QString &place, EventLogger *logger, QObject *owner)
{
    auto *monitor = new KeyboardMonitor(m_services, m_apiKey, owner);
    // The view owns it, not the script that asked for it.
    QQmlEngine::setObjectOwnership(monitor, QQmlEngine::CppOwnership);
    monitor->setPlace(place);
    monitor->setLogger(logger);
    adopt(monitor);
    return monitor;
}

void MonitorFactory::adopt(KeyboardMonitor *monitor)
{
    m_monitors.removeAll(nullptr);
    if (!monitor || m_monitors.contains(monitor))
        return;
    m_monitors.append(monitor);
    monitor->setFactory(this);
}

QList<KeyboardMonitor *> MonitorFactory::monitors() const
{
    QList<KeyboardMonitor *> list;
    for (const QPointer<KeyboardMonitor> &monitor : m_monitors)
        if (monitor)
            list.append(monitor);
    return list;
}

void MonitorFactory::stopEveryMonitor()
{
    for (KeyboardMonitor *monitor : monitors())
        monitor->stopMonitoring();
}

void MonitorFactory::monitorStarted(KeyboardMonitor *on)
{
    for (KeyboardMonitor *other : monitors())
        if (other != on)
            other->monitoringMovedTo(on->place());
}
