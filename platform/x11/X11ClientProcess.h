#pragma once

#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>

namespace platform::x11 {

// The X-Resource extension's client-id query for the process id of the client that owns `xid`
// (any id of the client: a window, or a connection's resource id base), sent with the
// extension's major opcode found beforehand (xcb_query_extension, "X-Resource"): libxcb's own
// call would first wait, without any bound, to learn whether the extension is there. Returns the
// request's sequence number; the reply (or an error, where the server is older than X-Resource
// 1.2) comes back as for any request.
unsigned int requestClientPid(xcb_connection_t *connection, uint8_t majorOpcode, uint32_t xid);

// The process id in a reply to requestClientPid; -1 where the server does not know it (the
// client is connected over TCP, from another machine).
qint64 clientPidFrom(const void *reply);

// WM_CLIENT_MACHINE's value from its property reply: the host name the client's gethostname()
// returned, empty when the window names none.
QString clientMachineFrom(const xcb_get_property_reply_t *reply);

} // namespace platform::x11
