#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Whether the desktop shows tray icons, so that Vireot's icon (and through it the popover) can be
// reached. Stock GNOME shows none: there the main window has to offer what the popover offers.
//
// Qt's own answer (QSystemTrayIcon::isSystemTrayAvailable()) is the XEmbed tray's selection
// owner on X11, and on a desktop with a StatusNotifier watcher only that the watcher is there; a
// watcher without a host (the panel that draws the icons) shows nothing. So where the X11 tray
// is not what Qt answered for, the watcher is asked whether a host is registered.
namespace tray {

// The watcher's IsStatusNotifierHostRegistered on the session bus, asked off the UI thread on a
// connection of its own, the call bounded by `timeout`. Empty when there is no bus or no watcher,
// or it does not answer in time.
QCoro::Task<std::optional<bool>> statusNotifierHostRegistered(std::chrono::milliseconds timeout);

// The whole verdict: Qt sees a tray, and it is the X11 tray or a StatusNotifier host is there.
QCoro::Task<bool> systemTrayPresent();

} // namespace tray
