#pragma once

// The window in front for tests, read from the window manager's _NET_ACTIVE_WINDOW on a timer
// of the test's event loop: the focus the engine's checks read, as the window system reports it.
// openbox leaves the property naming the last window after it closes: a window that no longer
// exists is reported as none.
#include "platform/FocusTracker.h"

#include <QTimer>

#include "platform/x11/X11InputXlib.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

class ActiveWindowTracker : public platform::FocusTracker
{
public:
    ActiveWindowTracker() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_activeAtom = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { refresh(); });
        m_timer.start(5);
        refresh();
    }
    ~ActiveWindowTracker() override
    {
        m_timer.stop();
        if (m_display)
            XCloseDisplay(m_display);
    }

    platform::FocusState current() const override { return m_state; }

    void refresh()
    {
        platform::FocusState state;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), m_activeAtom, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success && data && count == 1)
            state.window = *reinterpret_cast<unsigned long *>(data);
        if (data)
            XFree(data);
        if (state.window) {
            // A window may go between the two questions: its errors are ignored.
            const auto previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
            XWindowAttributes attributes;
            XClassHint hint{};
            if (!XGetWindowAttributes(m_display, state.window, &attributes)) {
                state.window = 0;
            } else if (XGetClassHint(m_display, state.window, &hint)) {
                state.windowClass = QString::fromLocal8Bit(hint.res_class);
                state.windowInstance = QString::fromLocal8Bit(hint.res_name);
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            XSync(m_display, False);
            XSetErrorHandler(previous);
        }
        m_state = state;
    }

private:
    Display *m_display;
    Atom m_activeAtom = 0;
    QTimer m_timer;
    platform::FocusState m_state;
};
