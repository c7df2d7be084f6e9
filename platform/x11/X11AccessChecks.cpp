#include "platform/x11/X11AccessChecks.h"

#include "platform/x11/X11InputDisplay.h"
#include "platform/x11/X11RecordSession.h"

#include <QtGlobal>

#include <algorithm>

#include "platform/x11/X11InputXlib.h"

namespace platform::x11 {

namespace {

QString cannotConnect()
{
    const QString name = displayName();
    if (name.isEmpty())
        return QStringLiteral("no X11 display: DISPLAY is not set");
    return QStringLiteral("cannot connect to the X11 display ") + name;
}

// Reads an image of the root window; false when the server refuses.
bool readRootImage(Display *display, unsigned width, unsigned height)
{
    const int screen = DefaultScreen(display);
    width = std::min<unsigned>(width, unsigned(DisplayWidth(display, screen)));
    height = std::min<unsigned>(height, unsigned(DisplayHeight(display, screen)));
    XErrorTrap trap;
    XImage *image = XGetImage(display, RootWindow(display, screen), 0, 0, width, height, AllPlanes, ZPixmap);
    const bool failed = trap.sync(display) != 0;
    if (image)
        XDestroyImage(image);
    return image && !failed;
}

} // namespace

QString X11AccessChecks::sessionProblem()
{
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("this is a Wayland session, where one application cannot observe or type into "
                              "another; log in to an X11 session to use Vireot");
    return {};
}

QString X11AccessChecks::inputAccessProblem()
{
    if (QString problem = sessionProblem(); !problem.isEmpty())
        return problem;
    const DisplayPtr display = openInputDisplay();
    if (!display)
        return cannotConnect();
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(display.get(), &major, &minor))
        return QStringLiteral("the X server has no RECORD extension, which observing keys needs");
    int eventBase = 0, errorBase = 0;
    if (!XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor))
        return QStringLiteral("the X server has no XTEST extension, which typing the reply needs");
    QString problem;
    if (!XRecordSession::start(&problem))
        return problem;
    return {};
}

bool X11AccessChecks::hasInputAccess()
{
    return inputAccessProblem().isEmpty();
}

bool X11AccessChecks::hasScreenAccess()
{
    if (!sessionProblem().isEmpty())
        return false;
    const DisplayPtr display = openInputDisplay();
    return display && readRootImage(display.get(), 1, 1);
}

QCoro::Task<ScreenCaptureAttempt> X11AccessChecks::attemptScreenCapture()
{
    if (QString problem = sessionProblem(); !problem.isEmpty())
        co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed, problem};
    const DisplayPtr display = openInputDisplay();
    if (!display)
        co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed, cannotConnect()};
    if (ScreenCount(display.get()) < 1)
        co_return ScreenCaptureAttempt{ScreenCaptureAttempt::NoDisplay, {}};
    if (!readRootImage(display.get(), 100, 100))
        co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed,
                                       QStringLiteral("the X server refused to read the screen of ") + displayName()};
    co_return ScreenCaptureAttempt{ScreenCaptureAttempt::Captured, {}};
}

} // namespace platform::x11
