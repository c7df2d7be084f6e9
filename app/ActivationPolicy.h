#pragma once

class QWindow;

// Tray-only: no taskbar entry (the tray icon is the application's only presence); regular: the
// application's windows show in the taskbar. On X11 this is the _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER hints of each window.
enum class ActivationPolicy { TrayOnly, Regular };

// Sets or clears the hints on a created window, mapped or not. Does nothing off X11.
void setSkipTaskbar(QWindow *window, bool skip);
