#pragma once

#include "platform/Services.h"
#include "platform/desktop/AccessibilityBusService.h"

#include <QRect>

#include <functional>
#include <memory>

namespace platform::wayland {

class AtspiFocusTracker;

// What every Wayland route shares. A Wayland compositor tells ordinary clients neither which
// window is active nor lets one read the screen or type into another, so every route gets the
// same parts: focus information from the accessibility bus, the window in front from the
// compositor where it has its own interface for it (KWin, sway) and from the accessibility bus
// elsewhere, the screen through the compositor's own capture (KWin, sway) or the desktop portal,
// the session's accessibility switch and the session clipboard. The route (IBus today;
// an input method of the compositor's own later) adds what only it can do: the keys, the text
// it commits, and its input access checks.
struct Session
{
    // focus, windows, access, screenSource, accessibility and clipboard filled in; the route
    // fills keySource and textCommitter.
    Services services;
    // Also services.focus, and services.windows where the compositor does not report windows. The route tells it when its input method sees
    // the keyboard focus move (AtspiFocusTracker::fieldFocusMoved).
    std::shared_ptr<AtspiFocusTracker> focus;
};

// `routeAccess`: the route's own input access checks (is its input method selected), the screen
// access added to them from the compositor or the portal. `caret`: where the focused field's caret is
// as the route knows it, for reading the screen around it (called on the main thread).
// `runningApplications`: see desktop::AccessibilityBusService. Main thread.
Session startSession(std::shared_ptr<AccessChecks> routeAccess, std::function<QRect()> caret,
                     desktop::AccessibilityBusService::RunningApplications runningApplications = {});

} // namespace platform::wayland
