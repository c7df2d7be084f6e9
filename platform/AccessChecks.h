#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace platform {

// The outcome of one attempt to capture the screen, made to find out whether capture works.
struct ScreenCaptureAttempt
{
    enum Outcome { Captured, NoDisplay, Failed };
    Outcome outcome = Failed;
    QString errorDescription; // set when Failed
};

// Whether the process may observe and inject input.
struct InputAccess
{
    bool granted = false;
    QString problem; // why not, for the log; empty when there is no particular reason
    QString source{}; // how it is had, for the log ("IBus engine selected"); empty where nothing is to say
    // When not granted: what the user does once on this desktop to grant it, one sentence for the
    // main window; empty where the desktop has no such step.
    QString steps{};
};

// Whether the process may capture the screen.
struct ScreenAccess
{
    bool granted = false;
    // Not granted yet, but the desktop asks the user once at the first capture (the portal's
    // consent): a capture may go ahead and will wait for the answer.
    bool canAsk = false;
    QString problem{}; // why not, for the log; empty when there is no particular reason
};

// Whether the process may observe and inject input, and capture the screen. Finding out may
// take as long as the window system does to answer (seconds against a stalled server), so every
// check is a task that never blocks its caller (see BlockingWorker.h); its result arrives on the
// caller's thread.
class AccessChecks
{
public:
    virtual ~AccessChecks() = default;

    // Observing every application's keys and posting key events works.
    virtual QCoro::Task<InputAccess> checkInputAccess() = 0;
    // Like checkInputAccess(), asking the system to prompt the user where it can.
    virtual QCoro::Task<InputAccess> requestInputAccess() { return checkInputAccess(); }

    // Capturing the screen works, checked without prompting.
    virtual QCoro::Task<bool> hasScreenAccess() = 0;
    // The same, with whether the user can still be asked and why access is missing.
    virtual QCoro::Task<ScreenAccess> checkScreenAccess() { co_return ScreenAccess{co_await hasScreenAccess()}; }
    // Captures one small image of the first display and discards it.
    virtual QCoro::Task<ScreenCaptureAttempt> attemptScreenCapture() = 0;
};

} // namespace platform
