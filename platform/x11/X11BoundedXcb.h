#pragma once

#include "platform/Deadline.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace platform::x11 {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template<class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Waits for the reply to one request until the deadline, never longer: the X server (or a
// stalled connection) cannot hold the caller. Returns null on a time-out, on an X error (the
// window went away) and when the connection broke; errors never reach any handler.
void *waitForReply(xcb_connection_t *connection, unsigned int sequence, Deadline deadline);

template<class Reply, class Cookie>
XcbReply<Reply> boundedReply(xcb_connection_t *connection, Cookie cookie, Deadline deadline)
{
    return XcbReply<Reply>(static_cast<Reply *>(waitForReply(connection, cookie.sequence, deadline)));
}

} // namespace platform::x11
