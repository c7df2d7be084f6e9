#include "platform/Services.h"

#include <utility>

namespace platform {

namespace {

struct Defaults
{
    Services services;
    std::function<Services()> factory;
};

Defaults &defaults()
{
    static Defaults defaults;
    return defaults;
}

} // namespace

void setDefaultServices(Services services)
{
    defaults().services = std::move(services);
    defaults().factory = nullptr;
}

void setDefaultServicesFactory(std::function<Services()> factory)
{
    defaults().factory = std::move(factory);
}

const Services &defaultServices()
{
    Defaults &d = defaults();
    if (d.factory)
        d.services = std::exchange(d.factory, nullptr)();
    return d.services;
}

} // namespace platform
