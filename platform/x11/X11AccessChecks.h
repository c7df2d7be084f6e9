#pragma once

#include "platform/AccessChecks.h"
#include "platform/BlockingWorker.h"

namespace platform::x11 {

// What stands in for the accessibility and screen-recording permissions on X11: there is no
// prompt to show, only whether the session allows it, so each check tries the real thing, on a
// worker of its own (enabling a record context waits for the server, up to seconds).
class X11AccessChecks : public AccessChecks
{
public:
    X11AccessChecks();

    // An X11 display whose server has RECORD and XTEST and lets a record context be enabled.
    QCoro::Task<InputAccess> checkInputAccess() override;
    // A 1x1 image of the root window can be read.
    QCoro::Task<bool> hasScreenAccess() override;
    // Reads a 100x100 image of the first screen and discards it.
    QCoro::Task<ScreenCaptureAttempt> attemptScreenCapture() override;

    // The checks themselves, blocking: for the worker, and for tests and tools that may wait.
    static InputAccess inputAccessNow();
    static bool screenAccessNow();
    static ScreenCaptureAttempt screenCaptureNow();

    // Why neither works in this session at all (a Wayland session); empty when X11 may work.
    static QString sessionProblem();

private:
    BlockingWorker m_worker;
};

} // namespace platform::x11
