#pragma once

// Xlib connections for the keyboard and access services, and a scoped trap for the X errors a
// request may raise: without one, Xlib's default handler ends the process on the first error.
#include <QString>

#include <memory>

typedef struct _XDisplay Display;

namespace platform::x11 {

struct DisplayCloser
{
    void operator()(Display *display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Connects to the display named by DISPLAY; null when that fails.
DisplayPtr openInputDisplay();
// The display name in use, for messages.
QString displayName();

// While it lives, X errors are recorded instead of ending the process. Traps nest, and may
// live on several threads at once: each thread sees the errors of its own requests.
class XErrorTrap
{
public:
    XErrorTrap();
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap &) = delete;
    XErrorTrap &operator=(const XErrorTrap &) = delete;

    // Waits until the server has handled every request sent so far on the display and returns
    // the code of the first error seen since the trap was set (0 for none).
    int sync(Display *display);
    int errorCode() const;

private:
    int m_savedError;
};

} // namespace platform::x11
