#pragma once

#include "platform/ibus/IBusEngineService.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform::ibus {

// The Vireot input sources for the keyboard layouts of the user's GNOME input sources ("xkb"
// entries such as "us" or "de+nodeadkeys"), one per layout, in the user's order; a US source
// when none is configured.
QList<EngineLayout> engineLayouts(const QStringList &xkbSources);
// The "xkb" entries of GNOME's input sources; empty where GNOME's settings are not installed.
QStringList configuredXkbSources();
// Whether the engine name is one of Vireot's.
bool isVireotEngine(const QString &engineName);

} // namespace platform::ibus
