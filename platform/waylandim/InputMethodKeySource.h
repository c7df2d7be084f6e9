#pragma once

#include "platform/KeySource.h"

#include <memory>

namespace platform::waylandim {

class InputMethodService;

// The key monitor of the compositor's input method route: every key of the active field,
// translated and delivered on the main thread. Keys reach it only while a text field has the
// focus (the compositor activates the input method for text fields alone).
class InputMethodKeySource : public KeySource
{
public:
    explicit InputMethodKeySource(std::shared_ptr<InputMethodService> service);
    std::unique_ptr<KeyMonitorHandle> install(Handler handler) override;

private:
    std::shared_ptr<InputMethodService> m_service;
};

} // namespace platform::waylandim
