#pragma once

#include "platform/TextCommitter.h"

#include <memory>

namespace platform::ibus {

class IBusEngineService;

// Replacement through the Vireot engine that serves the focused field, and only while that is
// still the field the trigger's key was typed in (the last key that typed text): a reply whose
// field lost the focus, or was clicked in, since is refused ("focus moved to another field").
class IBusTextCommitter : public TextCommitter
{
public:
    explicit IBusTextCommitter(std::shared_ptr<IBusEngineService> service);
    // On Wayland the input method cannot tell which window its field lies in (the daemon names
    // only the compositor as its client): while the engine is served it serves every window,
    // and the commit itself says when no field of it has the focus.
    bool servesWindow(quint64 window) const override;
    QCoro::Task<CommitResult> replaceFieldText(QString text, QString keyword, QString request, int erase) override;

private:
    std::shared_ptr<IBusEngineService> m_service;
};

} // namespace platform::ibus
