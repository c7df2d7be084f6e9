#pragma once

#include "platform/InputMethodText.h"

#include <memory>

namespace platform::ibus {

class IBusEngineService;

// Replacement through the Vireot engine that serves the focused field.
class IBusInputMethodText : public InputMethodText
{
public:
    explicit IBusInputMethodText(std::shared_ptr<IBusEngineService> service);
    bool hasField() const override;
    QCoro::Task<InputMethodReplacement> replaceFieldText(QString reply, QString keyword, int typedLength) override;

private:
    std::shared_ptr<IBusEngineService> m_service;
};

} // namespace platform::ibus
