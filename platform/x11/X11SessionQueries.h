#pragma once

#include "platform/Deadline.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The X halves of questions the desktop layer asks (platform/desktop/): it knows the
// accessibility bus and the session's switch, the X display knows where the bus is advertised
// and which applications have windows. The X11 backend passes these in.
namespace platform::x11 {

// The accessibility bus address the X display advertises (its root window's AT_SPI_BUS),
// read over a connection of its own; absent when there is none or no answer before the deadline.
std::optional<QString> displayAccessibilityBus(const QByteArray &displayName, Deadline deadline);

// The applications with a top-level window on the display named by DISPLAY, this process
// excepted: their WM_CLASS class names, without repeats, sorted. Blocking: a worker's call.
QStringList runningApplications();

} // namespace platform::x11
