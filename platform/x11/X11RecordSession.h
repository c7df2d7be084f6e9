#pragma once

#include "platform/x11/X11InputDisplay.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace platform::x11 {

// An enabled XRecord context that sees the key presses and releases, and the pointer button
// presses, the server delivers to every client. It needs two connections: requests go over the control connection, and the
// recorded events stream in over the data connection, which is used for nothing else.
class XRecordSession
{
public:
    struct RawKey
    {
        bool press;
        unsigned keycode; // for a pointer button, its number (1 to 3: the buttons; 4 to 7: the wheel)
        unsigned state; // core modifier and button state just before the key
        bool pointerButton = false; // a pointer button press rather than a key
    };

    // Null, with the reason in *problem, when the context cannot be created or enabled.
    static std::unique_ptr<XRecordSession> start(QString *problem);
    // Disables the context, waits for the end of its data, frees it and closes both connections.
    ~XRecordSession();
    XRecordSession(const XRecordSession &) = delete;
    XRecordSession &operator=(const XRecordSession &) = delete;

    Display *control() const { return m_control.get(); }
    int dataSocket() const;
    unsigned long context() const { return m_context; }

    // Reads what has arrived on the data connection; the keys found there are taken with takeKeys().
    void processReplies();
    std::vector<RawKey> takeKeys();

private:
    XRecordSession() = default;
    friend struct RecordCallback;
    // Processes replies until done() or the wait times out; false on a timeout.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);

    DisplayPtr m_control;
    DisplayPtr m_data;
    unsigned long m_context = 0;
    bool m_started = false;
    bool m_ended = false;
    std::vector<RawKey> m_keys;
};

} // namespace platform::x11
