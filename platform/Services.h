#pragma once

#include "platform/AccessChecks.h"
#include "platform/AccessibilityService.h"
#include "platform/Clipboard.h"
#include "platform/FocusTracker.h"
#include "platform/FocusedText.h"
#include "platform/KeyInjector.h"
#include "platform/KeySource.h"
#include "platform/WindowInfo.h"
#include "platform/ScreenSource.h"
#include "platform/TextCommitter.h"

#include <functional>
#include <memory>

namespace platform {

// The operating-system services the engine works through. main() sets the process's
// defaults once; tests hand fakes to the objects they construct.
struct Services
{
    std::shared_ptr<KeySource> keySource;
    std::shared_ptr<AccessChecks> access;
    // Absent where the desktop has no accessibility service to switch on.
    std::shared_ptr<AccessibilityService> accessibility;
    std::shared_ptr<WindowInfo> windows;
    std::shared_ptr<ScreenSource> screenSource;
    std::shared_ptr<KeyInjector> keyInjector;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<FocusTracker> focus;
    // Only where the focused field's text can be read and selected (X11: the accessibility bus).
    std::shared_ptr<FocusedText> focusedText;
    // Only where an input method can put text into fields itself.
    std::shared_ptr<TextCommitter> textCommitter;
};

void setDefaultServices(Services services);
// What defaultServices() makes the first time it is asked, unless services were set: main()
// sets this and asks once the tray icon is up, so connecting to the display server and starting
// the backend's threads do not delay the launch.
void setDefaultServicesFactory(std::function<Services()> factory);
// The services set by main(); members are null where the platform provides none. Called on the
// main thread (the backends' objects live there).
const Services &defaultServices();

} // namespace platform
