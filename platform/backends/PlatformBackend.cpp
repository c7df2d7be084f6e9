#include "platform/backends/PlatformBackend.h"

#include "platform/ibus/IBusComponentFile.h"
#include "platform/ibus/IBusLayouts.h"
#include "platform/ibus/IBusServices.h"
#include "platform/waylandim/CompositorConnection.h"
#include "platform/waylandim/InputMethodServices.h"
#include "platform/x11/X11Services.h"
#include "platform/x11/X11SessionQueries.h"

namespace platform {

namespace {
bool askedAsInputMethod = false;
} // namespace

void takeInputMethodConnection(bool asked)
{
    askedAsInputMethod = asked;
    waylandim::takeCompositorConnection();
}

bool startedAsInputMethod()
{
    return askedAsInputMethod || waylandim::startedWithCompositorConnection();
}

PlatformBackend choosePlatformBackend(const QString &platformName, const QString &executable)
{
    if (platformName == QLatin1String("xcb"))
        return {QStringLiteral("x11"), x11::createServices()};
    // The applications started before the accessibility switch are named where an X display is
    // at hand (Xwayland's windows); the Wayland session itself tells no program of the others.
    if (platformName == QLatin1String("wayland") && startedAsInputMethod())
        return {QStringLiteral("kwin"), waylandim::createServices(&x11::runningApplications)};
    if (platformName == QLatin1String("wayland"))
        return {QStringLiteral("ibus"), ibus::createServices(executable, &x11::runningApplications)};
    return {};
}

QByteArray ibusEnginesAnswer()
{
    return ibus::enginesXml(ibus::engineLayouts(ibus::configuredXkbSources()));
}

QByteArray ibusComponentAnswer(const QString &executable)
{
    return ibus::componentXml(executable);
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

} // namespace platform
