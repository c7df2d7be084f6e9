#include "platform/ScreenSource.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

QList<Display> applicationDisplays()
{
    QList<Display> result;
    if (!qGuiApp)
        return result;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        result.append({primary->name(), primary->geometry()});
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            result.append({screen->name(), screen->geometry()});
    }
    return result;
}

} // namespace platform
