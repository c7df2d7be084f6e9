#include "platform/x11/X11InputDisplay.h"

#include "platform/x11/X11InputXlib.h"

namespace platform::x11 {

namespace {
// Only the main thread talks to these connections, so one slot suffices.
int g_firstError = 0;

int recordError(Display *, XErrorEvent *event)
{
    if (g_firstError == 0)
        g_firstError = event->error_code;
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
    : m_previous(reinterpret_cast<Handler>(XSetErrorHandler(recordError)))
    , m_savedError(g_firstError)
{
    g_firstError = 0;
}

XErrorTrap::~XErrorTrap()
{
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
    // Errors seen here were this trap's; an enclosing trap gets back its own.
    g_firstError = m_savedError;
}

int XErrorTrap::sync(Display *display)
{
    XSync(display, False);
    return g_firstError;
}

int XErrorTrap::errorCode() const
{
    return g_firstError;
}

} // namespace platform::x11
