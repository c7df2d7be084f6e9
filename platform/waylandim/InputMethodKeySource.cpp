#include "platform/waylandim/InputMethodKeySource.h"

#include "platform/waylandim/InputMethodService.h"

namespace platform::waylandim {

namespace {

class InputMethodKeyMonitor : public KeyMonitorHandle
{
public:
    InputMethodKeyMonitor(std::shared_ptr<InputMethodService> service, quint64 handler)
        : m_service(std::move(service))
        , m_handler(handler)
    {
    }
    // Stops the keys only where no newer monitor took them over meanwhile.
    ~InputMethodKeyMonitor() override { m_service->keys().remove(m_handler); }

private:
    std::shared_ptr<InputMethodService> m_service;
    quint64 m_handler;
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
    const quint64 id = m_service->keys().install(std::move(handler));
    return std::make_unique<InputMethodKeyMonitor>(m_service, id);
}

} // namespace platform::waylandim
