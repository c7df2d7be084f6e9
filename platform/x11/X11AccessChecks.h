#pragma once

#include "platform/AccessChecks.h"

namespace platform::x11 {

// What stands in for the accessibility and screen-recording permissions on X11: there is no
// prompt to show, only whether the session allows it, so each check tries the real thing.
class X11AccessChecks : public AccessChecks
{
public:
    // An X11 display whose server has RECORD and XTEST and lets a record context be enabled.
    bool hasInputAccess() override;
    QString inputAccessProblem() override;
    // A 1x1 image of the root window can be read.
    bool hasScreenAccess() override;
    // Reads a 100x100 image of the first screen and discards it.
    QCoro::Task<ScreenCaptureAttempt> attemptScreenCapture() override;

    // Why neither works in this session at all (a Wayland session); empty when X11 may work.
    static QString sessionProblem();
};

} // namespace platform::x11
