#include "app/PlatformBackend.h"

#include "platform/ibus/IBusServices.h"
#include "platform/x11/X11Services.h"
#include "platform/x11/X11SessionQueries.h"

PlatformBackend choosePlatformBackend(const QString &platformName, const QString &executable)
{
    if (platformName == QLatin1String("xcb"))
        return {QStringLiteral("x11"), platform::x11::createServices()};
    if (platformName == QLatin1String("wayland"))
        return {QStringLiteral("ibus"), platform::ibus::createServices(executable, &platform::x11::runningApplications)};
    return {};
}

OwnInputMethodGuard::OwnInputMethodGuard()
    : m_had(qEnvironmentVariableIsSet("QT_IM_MODULE"))
    , m_previous(qgetenv("QT_IM_MODULE"))
{
    // The compose module keeps dead keys working and speaks to no input method daemon.
    qputenv("QT_IM_MODULE", "compose");
}

OwnInputMethodGuard::~OwnInputMethodGuard()
{
    if (m_had)
        qputenv("QT_IM_MODULE", m_previous);
    else
        qunsetenv("QT_IM_MODULE");
}
