#include "platform/x11/X11InputDisplay.h"

#include <mutex>

#include "platform/x11/X11InputXlib.h"

namespace platform::x11 {

namespace {
// Xlib has one error handler for the process, and calls it on the thread whose request failed.
// The main thread and the access-check worker both set traps: the handler is installed while
// any trap lives on any thread, and each thread keeps its own first error.
thread_local int t_firstError = 0;
std::mutex g_trapMutex;
int g_liveTraps = 0;
XErrorHandler g_outerHandler = nullptr;

int recordError(Display *, XErrorEvent *event)
{
    if (t_firstError == 0)
        t_firstError = event->error_code;
    return 0;
}
} // namespace

void DisplayCloser::operator()(Display *display) const
{
    if (display)
        XCloseDisplay(display);
}

DisplayPtr openInputDisplay()
{
    return DisplayPtr(XOpenDisplay(nullptr));
}

QString displayName()
{
    return QString::fromLocal8Bit(XDisplayName(nullptr));
}

XErrorTrap::XErrorTrap()
    : m_savedError(t_firstError)
{
    const std::lock_guard lock(g_trapMutex);
    if (g_liveTraps++ == 0)
        g_outerHandler = XSetErrorHandler(recordError);
    t_firstError = 0;
}

XErrorTrap::~XErrorTrap()
{
    const std::lock_guard lock(g_trapMutex);
    if (--g_liveTraps == 0)
        XSetErrorHandler(g_outerHandler);
    // Errors seen here were this trap's; an enclosing trap gets back its own.
    t_firstError = m_savedError;
}

int XErrorTrap::sync(Display *display)
{
    XSync(display, False);
    return t_firstError;
}

int XErrorTrap::errorCode() const
{
    return t_firstError;
}

} // namespace platform::x11
