#pragma once

#include "platform/TextCommitter.h"

#include <memory>

namespace platform::waylandim {

class InputMethodService;

// Replacement through the compositor's input method, and only while the active field is still
// the one the trigger's key was typed in: a reply whose field lost the focus, or was clicked
// in, since is refused ("focus moved to another field").
class InputMethodTextCommitter : public TextCommitter
{
public:
    explicit InputMethodTextCommitter(std::shared_ptr<InputMethodService> service);
    // The input method is not told which window its field lies in: while it is served it serves
    // every window, and the commit itself says when no field of it has the focus.
    bool servesWindow(quint64 window) const override;
    QCoro::Task<CommitResult> replaceFieldText(QString text, QString keyword, QString request, int erase) override;

private:
    std::shared_ptr<InputMethodService> m_service;
};

} // namespace platform::waylandim
