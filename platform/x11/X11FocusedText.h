#pragma once

#include "platform/BlockingWorker.h"
#include "platform/FocusedText.h"
#include "platform/desktop/AtspiClient.h"

#include <QByteArray>

#include <chrono>
#include <memory>

namespace platform::x11 {

class X11FocusTracker;

// The focused field's text through the accessibility bus: the object the focus tracker heard
// take the focus is asked over a connection of this object's own, on a worker thread of its
// own, each question bounded by `budget`. Fields of applications that are not on the bus have
// no text here (NoText).
class X11FocusedText : public FocusedText
{
public:
    X11FocusedText(std::shared_ptr<X11FocusTracker> focus, QByteArray displayName = {},
                   std::chrono::milliseconds budget = std::chrono::milliseconds(1000));
    ~X11FocusedText() override;

    QCoro::Task<RequestSelection> selectRequest(quint64 field, QString request) override;

private:
    std::weak_ptr<X11FocusTracker> m_focus;
    std::chrono::milliseconds m_budget;
    // Used on the worker only; shared so that a job still running keeps it.
    std::shared_ptr<desktop::AtspiClient> m_atspi;
    std::unique_ptr<BlockingWorker> m_worker;
};

} // namespace platform::x11
