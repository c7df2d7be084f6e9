#include "platform/x11/X11SessionQueries.h"

#include "platform/x11/X11BoundedXcb.h"
#include "platform/x11/X11InputDisplay.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/x11/X11InputXlib.h"
#include <X11/Xatom.h>

namespace platform::x11 {

namespace {

// A desktop has a few dozen windows; anything far beyond is not worth naming one by one.
constexpr unsigned long maxClientWindows = 512;

// The CARDINAL or WINDOW values of a property, at most `limit` of them.
std::vector<unsigned long> longValues(Display *display, Window window, Atom property, Atom type, unsigned long limit)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, long(limit), False, type, &actualType, &format, &count,
                           &remaining, &data) == Success
        && data && actualType == type && format == 32) {
        const auto *longs = reinterpret_cast<const unsigned long *>(data);
        values.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return values;
}

} // namespace

std::optional<QString> displayAccessibilityBus(const QByteArray &displayName, Deadline deadline)
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    std::optional<QString> address;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        const char name[] = "AT_SPI_BUS";
        const auto atom = boundedReply<xcb_intern_atom_reply_t>(
            c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), deadline);
        if (screens.rem && atom && atom->atom != XCB_NONE) {
            const auto reply = boundedReply<xcb_get_property_reply_t>(
                c, xcb_get_property(c, 0, screens.data->root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                deadline);
            if (reply && reply->format == 8 && xcb_get_property_value_length(reply.get()) > 0)
                address = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                            xcb_get_property_value_length(reply.get()));
        }
    }
    xcb_disconnect(c);
    return address;
}

QStringList runningApplications()
{
    const DisplayPtr display = openInputDisplay();
    if (!display)
        return {};
    Display *d = display.get();
    XErrorTrap trap; // a window may be gone by the time it is asked about
    const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const unsigned long ownPid = QCoreApplication::applicationPid();
    QSet<QString> names;
    for (const unsigned long window : longValues(d, DefaultRootWindow(d), clientList, XA_WINDOW, maxClientWindows)) {
        const auto pid = longValues(d, Window(window), pidAtom, XA_CARDINAL, 1);
        if (!pid.empty() && pid.front() == ownPid)
            continue;
        XClassHint hint{nullptr, nullptr};
        if (!XGetClassHint(d, Window(window), &hint))
            continue;
        const QString name = QString::fromLatin1(hint.res_class ? hint.res_class : hint.res_name);
        if (!name.isEmpty())
            names.insert(name);
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }
    trap.sync(d);
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return sorted;
}

} // namespace platform::x11
