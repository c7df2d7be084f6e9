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

// Whether the process may observe and inject input, and capture the screen.
class AccessChecks
{
public:
    virtual ~AccessChecks() = default;

    // Observing every application's keys and posting key events works.
    virtual bool hasInputAccess() = 0;
    // Like hasInputAccess(), asking the system to prompt the user where it can.
    virtual bool requestInputAccess() { return hasInputAccess(); }
    // Why input access is missing, for the log; empty when there is no particular reason.
    virtual QString inputAccessProblem() { return {}; }
    // How input access is had, for the log ("IBus engine selected"); empty where there is
    // nothing to say.
    virtual QString inputAccessSource() { return {}; }

    // Capturing the screen works, checked without prompting.
    virtual bool hasScreenAccess() = 0;
    // Captures one small image of the first display and discards it.
    virtual QCoro::Task<ScreenCaptureAttempt> attemptScreenCapture() = 0;
};

} // namespace platform
