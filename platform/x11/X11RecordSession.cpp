#include "platform/x11/X11RecordSession.h"

#include <QDeadlineTimer>

#include <cstring>
#include <utility>

#include <poll.h>

#include "platform/x11/X11InputXlib.h"

namespace platform::x11 {

namespace {
constexpr int enableTimeoutMs = 2000;
constexpr int endTimeoutMs = 1000;
} // namespace

// Called by Xlib, inside XRecordProcessReplies, for every reply on the data connection.
struct RecordCallback
{
    static void intercept(XPointer closure, XRecordInterceptData *data)
    {
        auto *session = reinterpret_cast<XRecordSession *>(closure);
        switch (data->category) {
        case XRecordStartOfData:
            session->m_started = true;
            break;
        case XRecordEndOfData:
            session->m_ended = true;
            break;
        case XRecordFromServer:
            if (data->data_len * 4 >= 32 && !session->m_ended) {
                // A core event: type, detail (the keycode), ..., the state at byte 28.
                const unsigned char *event = data->data;
                const int type = event[0] & 0x7f;
                quint16 state = 0;
                std::memcpy(&state, event + 28, sizeof state);
                if (data->client_swapped)
                    state = quint16((state >> 8) | (state << 8));
                if (type == KeyPress || type == KeyRelease)
                    session->m_keys.push_back({type == KeyPress, event[1], state});
                else if (type == ButtonPress)
                    session->m_keys.push_back({true, event[1], state, true});
            }
            break;
        }
        XRecordFreeData(data);
    }
};

std::unique_ptr<XRecordSession> XRecordSession::start(QString *problem)
{
    const auto fail = [problem](const QString &reason) {
        if (problem)
            *problem = reason;
        return nullptr;
    };

    std::unique_ptr<XRecordSession> session(new XRecordSession);
    session->m_control = openInputDisplay();
    session->m_data = openInputDisplay();
    if (!session->m_control || !session->m_data)
        return fail(QStringLiteral("cannot connect to the X11 display ") + displayName());
    Display *control = session->m_control.get();

    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control, &major, &minor))
        return fail(QStringLiteral("the X server has no RECORD extension, which observing keys needs"));

    XErrorTrap trap;
    XRecordRange *range = XRecordAllocRange();
    if (!range)
        return fail(QStringLiteral("out of memory"));
    range->device_events.first = KeyPress;
    range->device_events.last = ButtonPress; // KeyPress, KeyRelease, ButtonPress
    XRecordClientSpec clients = XRecordAllClients;
    session->m_context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    XFree(range);
    if (!session->m_context || trap.sync(control) != 0) {
        session->m_context = 0;
        return fail(QStringLiteral("the X server refused to create a key recording context"));
    }

    if (!XRecordEnableContextAsync(session->m_data.get(), session->m_context,
                                   &RecordCallback::intercept,
                                   reinterpret_cast<XPointer>(session.get()))) {
        return fail(QStringLiteral("the key recording context could not be enabled"));
    }
    XFlush(session->m_data.get());
    // The data connection answers nothing else while the context is enabled: wait for the start
    // of the data or an error, never for a round trip.
    const bool started = session->waitFor([&] { return session->m_started || trap.errorCode() != 0; }, enableTimeoutMs);
    if (!started || !session->m_started)
        return fail(QStringLiteral("the X server refused to enable a key recording context"));
    return session;
}

XRecordSession::~XRecordSession()
{
    if (m_context && m_control) {
        if (m_started && !m_ended) {
            XErrorTrap trap;
            XRecordDisableContext(m_control.get(), m_context);
            trap.sync(m_control.get());
            // The end-of-data reply releases what Xlib holds for the enabled context.
            waitFor([this] { return m_ended; }, endTimeoutMs);
        }
        XErrorTrap trap;
        XRecordFreeContext(m_control.get(), m_context);
        trap.sync(m_control.get());
    }
    // The data connection closes first: it belongs to the context the control connection made.
    m_data.reset();
    m_control.reset();
}

int XRecordSession::dataSocket() const
{
    return ConnectionNumber(m_data.get());
}

void XRecordSession::processReplies()
{
    XRecordProcessReplies(m_data.get());
}

std::vector<XRecordSession::RawKey> XRecordSession::takeKeys()
{
    return std::exchange(m_keys, {});
}

bool XRecordSession::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        processReplies();
        if (done())
            break;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        pollfd fd{dataSocket(), POLLIN, 0};
        if (poll(&fd, 1, int(left)) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

} // namespace platform::x11
