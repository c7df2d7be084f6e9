#include "platform/x11/X11ClientProcess.h"

#include <QByteArray>

#include <xcb/res.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

namespace platform::x11 {

unsigned int requestClientPid(xcb_connection_t *connection, uint8_t majorOpcode, uint32_t xid)
{
    xcb_res_query_client_ids_request_t header{};
    header.minor_opcode = XCB_RES_QUERY_CLIENT_IDS; // the major one is written by xcb_send_request
    header.num_specs = 1;
    xcb_res_client_id_spec_t spec{xid, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    // libxcb uses the two entries before the request's own.
    iovec parts[6] = {};
    parts[2] = {&header, sizeof header};
    parts[4] = {&spec, sizeof spec};
    // No extension named: the opcode is taken as the request's major opcode.
    const xcb_protocol_request_t request{4, nullptr, majorOpcode, 0};
    return xcb_send_request(connection, 0, parts + 2, &request);
}

qint64 clientPidFrom(const void *reply)
{
    if (!reply)
        return -1;
    const auto *ids = static_cast<const xcb_res_query_client_ids_reply_t *>(reply);
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
            && xcb_res_client_id_value_value_length(it.data) >= 1) {
            const uint32_t pid = *xcb_res_client_id_value_value(it.data);
            if (pid > 0)
                return qint64(pid);
        }
    }
    return -1;
}

QString clientMachineFrom(const xcb_get_property_reply_t *reply)
{
    if (!reply || reply->format != 8)
        return {};
    QByteArray bytes(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromLatin1(bytes).trimmed();
}

} // namespace platform::x11
