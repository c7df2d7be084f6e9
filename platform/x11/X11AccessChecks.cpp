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

X11AccessChecks::X11AccessChecks()
    : m_worker(QStringLiteral("access checks"))
{
}

InputAccess X11AccessChecks::inputAccessNow()
{
    const auto refused = [](QString problem) { return InputAccess{false, std::move(problem)}; };
    if (QString problem = sessionProblem(); !problem.isEmpty())
        return refused(problem);
    const DisplayPtr display = openInputDisplay();
    if (!display)
        return refused(cannotConnect());
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(display.get(), &major, &minor))
        return refused(QStringLiteral("the X server has no RECORD extension, which observing keys needs"));
    int eventBase = 0, errorBase = 0;
    if (!XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor))
        return refused(QStringLiteral("the X server has no XTEST extension, which typing the reply needs"));
    QString problem;
    if (!XRecordSession::start(&problem))
        return refused(problem);
    return InputAccess{true, {}};
}

bool X11AccessChecks::screenAccessNow()
{
    if (!sessionProblem().isEmpty())
        return false;
    const DisplayPtr display = openInputDisplay();
    return display && readRootImage(display.get(), 1, 1);
}

ScreenCaptureAttempt X11AccessChecks::screenCaptureNow()
{
    if (QString problem = sessionProblem(); !problem.isEmpty())
        return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed, problem};
    const DisplayPtr display = openInputDisplay();
    if (!display)
        return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed, cannotConnect()};
    if (ScreenCount(display.get()) < 1)
        return ScreenCaptureAttempt{ScreenCaptureAttempt::NoDisplay, {}};
    if (!readRootImage(display.get(), 100, 100))
        return ScreenCaptureAttempt{ScreenCaptureAttempt::Failed,
                                    QStringLiteral("the X server refused to read the screen of ") + displayName()};
    return ScreenCaptureAttempt{ScreenCaptureAttempt::Captured, {}};
}

QCoro::Task<InputAccess> X11AccessChecks::checkInputAccess()
{
    return m_worker.run(&X11AccessChecks::inputAccessNow);
}

QCoro::Task<bool> X11AccessChecks::hasScreenAccess()
{
    return m_worker.run(&X11AccessChecks::screenAccessNow);
}

QCoro::Task<ScreenCaptureAttempt> X11AccessChecks::attemptScreenCapture()
{
    return m_worker.run(&X11AccessChecks::screenCaptureNow);
}

} // namespace platform::x11
