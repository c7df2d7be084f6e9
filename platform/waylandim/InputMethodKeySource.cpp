#include "platform/waylandim/InputMethodKeySource.h"

#include "platform/waylandim/InputMethodService.h"

namespace platform::waylandim {

namespace {

class InputMethodKeyMonitor : public KeyMonitorHandle
{
public:
    explicit InputMethodKeyMonitor(std::shared_ptr<InputMethodService> service)
        : m_service(std::move(service))
    {
    }
    ~InputMethodKeyMonitor() override { m_service->setKeyHandler({}); }

private:
    std::shared_ptr<InputMethodService> m_service;
};

} // namespace

InputMethodKeySource::InputMethodKeySource(std::shared_ptr<InputMethodService> service)
    : m_service(std::move(service))
{
}

std::unique_ptr<KeyMonitorHandle> InputMethodKeySource::install(Handler handler)
{
    if (!m_service->state().connected)
        return nullptr;
    m_service->setKeyHandler(std::move(handler));
    return std::make_unique<InputMethodKeyMonitor>(m_service);
}

} // namespace platform::waylandim
