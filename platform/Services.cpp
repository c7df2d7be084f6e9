#include "platform/Services.h"

namespace platform {

namespace {
Services &defaults()
{
    static Services services;
    return services;
}
} // namespace

void setDefaultServices(Services services)
{
    defaults() = std::move(services);
}

const Services &defaultServices()
{
    return defaults();
}

} // namespace platform
