#pragma once

#include "platform/ibus/IBusEngineService.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform::ibus {

// The command line the daemon runs for `executable` with `option`: the daemon splits it by the
// shell's rules (GLib's), so the path is quoted as the shell would need it.
QString commandLine(const QString &executable, const QString &option);
// The component description the IBus daemon reads at start (installed in its component folder):
// the daemon starts `executable --ibus` when a Vireot source is chosen and Vireot is not running,
// and asks `executable --ibus-engines` for the engines, so the sources follow the user's layouts.
QByteArray componentXml(const QString &executable);
// The <engines> list of the component: one engine per layout.
QByteArray enginesXml(const QList<EngineLayout> &layouts);

} // namespace platform::ibus
