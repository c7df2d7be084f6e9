#include "platform/ibus/IBusServices.h"

#include "platform/ibus/IBusAccessChecks.h"
#include "platform/ibus/IBusEngineService.h"
#include "platform/ibus/IBusInputMethodText.h"
#include "platform/ibus/IBusKeySource.h"
#include "platform/ibus/IBusLayouts.h"
#include "platform/x11/X11Clipboard.h"

namespace platform::ibus {

Services createServices(const QString &executable)
{
    auto service = std::make_shared<IBusEngineService>(engineLayouts(configuredXkbSources()), executable);
    Services services;
    services.keySource = std::make_shared<IBusKeySource>(service);
    services.access = std::make_shared<IBusAccessChecks>(service);
    services.inputMethod = std::make_shared<IBusInputMethodText>(service);
    // QClipboard: the fallback for a reply the input method cannot place.
    services.clipboard = std::make_shared<x11::X11Clipboard>();
    return services;
}

} // namespace platform::ibus
