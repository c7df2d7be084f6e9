#include "platform/x11/X11BoundedXcb.h"

#include <xcb/xcbext.h>

#include <poll.h>

namespace platform::x11 {

void *waitForReply(xcb_connection_t *connection, unsigned int sequence, Deadline deadline)
{
    if (!connection || xcb_connection_has_error(connection) || sequence == 0)
        return nullptr;
    xcb_flush(connection);
    const int fd = xcb_get_file_descriptor(connection);
    for (;;) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (xcb_poll_for_reply(connection, sequence, &reply, &error)) {
            std::free(error); // BadWindow and the like: the caller sees "no answer"
            return reply;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            xcb_discard_reply(connection, sequence);
            return nullptr;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, int(left.count())) > 0) {
            // Reading the socket happens in the event call on every libxcb version; this
            // connection selects no events, so anything returned is only discarded.
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
                std::free(event);
        }
        if (xcb_connection_has_error(connection))
            return nullptr;
    }
}

} // namespace platform::x11
