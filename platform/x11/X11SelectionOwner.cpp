#include "platform/x11/X11SelectionOwner.h"

#include <xcb/xcb.h>

#include <QStringList>

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::x11 {

namespace {

enum Atom { Clipboard, Targets, Utf8String, Text, TextPlainUtf8, Wake, AtomCount };
constexpr std::array<const char *, AtomCount> atomNames{"CLIPBOARD", "TARGETS", "UTF8_STRING", "TEXT",
                                                        "text/plain;charset=utf-8", "_VIREOT_SELECTION_WAKE"};

// A request for the text itself: the offer it was made under and the requesting client.
struct TextRequest
{
    quint64 offer;
    quint32 client; // the requestor window's id with the per-client bits of the server kept
};

constexpr std::size_t keptRequests = 64;

} // namespace

struct X11SelectionOwner::Shared
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = 0;
    std::array<xcb_atom_t, AtomCount> atoms{};
    quint32 clientMask = 0;   // the bits of a resource id that name its client
    std::size_t maxBytes = 0; // the largest property this connection can write in one request
    std::thread thread;

    mutable std::mutex mutex;
    QString text;
    QByteArray utf8;
    quint64 serial = 0;
    bool ownsClipboard = false;
    bool ownsPrimary = false;
    std::vector<TextRequest> requests;

    ~Shared()
    {
        if (thread.joinable()) {
            // Wake the serving thread with a message to our own window; it ends on it.
            xcb_client_message_event_t wake{};
            wake.response_type = XCB_CLIENT_MESSAGE;
            wake.format = 32;
            wake.window = window;
            wake.type = atoms[Wake];
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&wake));
            xcb_flush(connection);
            thread.join();
        }
        if (connection)
            xcb_disconnect(connection);
    }

    void run()
    {
        while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&free)> owned(event, &free);
            switch (event->response_type & ~0x80) {
            case XCB_SELECTION_REQUEST:
                serve(*reinterpret_cast<xcb_selection_request_event_t *>(event));
                break;
            case XCB_SELECTION_CLEAR:
                lost(*reinterpret_cast<xcb_selection_clear_event_t *>(event));
                break;
            case XCB_CLIENT_MESSAGE:
                if (reinterpret_cast<xcb_client_message_event_t *>(event)->type == atoms[Wake])
                    return;
                break;
            default:
                break; // errors about requestors that went away, and the like
            }
        }
    }

    bool owns(xcb_atom_t selection) const
    {
        return (selection == atoms[Clipboard] && ownsClipboard) || (selection == XCB_ATOM_PRIMARY && ownsPrimary);
    }

    void serve(const xcb_selection_request_event_t &request)
    {
        // Obsolete clients name no property: the target's name is used then.
        const xcb_atom_t property = request.property ? request.property : request.target;
        bool served = false;
        {
            const std::lock_guard lock(mutex);
            if (owns(request.selection)) {
                if (request.target == atoms[Targets]) {
                    const std::array<xcb_atom_t, 5> targets{atoms[Targets], atoms[Utf8String], atoms[TextPlainUtf8],
                                                            atoms[Text], XCB_ATOM_STRING};
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                                        32, targets.size(), targets.data());
                    served = true;
                } else if (request.target == atoms[Utf8String] || request.target == atoms[TextPlainUtf8]
                           || request.target == atoms[Text] || request.target == XCB_ATOM_STRING) {
                    const bool latin1 = request.target == XCB_ATOM_STRING;
                    const QByteArray data = latin1 ? text.toLatin1() : utf8;
                    const xcb_atom_t type = latin1 ? xcb_atom_t(XCB_ATOM_STRING) : atoms[Utf8String];
                    // A reply too large for one request would need the incremental protocol,
                    // which no chat reply comes near: refused rather than cut.
                    if (std::size_t(data.size()) <= maxBytes) {
                        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                            data.size(), data.constData());
                        served = true;
                        if (requests.size() >= keptRequests)
                            requests.erase(requests.begin());
                        requests.push_back({serial, request.requestor & ~clientMask});
                    }
                }
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = served ? property : xcb_atom_t(XCB_ATOM_NONE);
        xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
        xcb_flush(connection);
    }

    void lost(const xcb_selection_clear_event_t &clear)
    {
        quint64 serialBefore = 0;
        {
            const std::lock_guard lock(mutex);
            serialBefore = serial;
        }
        // The clear may be older than an offer made since: ask who owns the selection now.
        const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(connection, clear.selection);
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(connection, cookie, nullptr);
        const bool stillOurs = reply && reply->owner == window;
        free(reply);
        const std::lock_guard lock(mutex);
        if (stillOurs || serial != serialBefore)
            return;
        if (clear.selection == atoms[Clipboard])
            ownsClipboard = false;
        else if (clear.selection == XCB_ATOM_PRIMARY)
            ownsPrimary = false;
    }
};

std::shared_ptr<X11SelectionOwner> X11SelectionOwner::create()
{
    auto shared = std::make_shared<Shared>();
    shared->connection = xcb_connect(nullptr, nullptr);
    if (!shared->connection || xcb_connection_has_error(shared->connection))
        return nullptr;
    xcb_connection_t *connection = shared->connection;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    if (!screen)
        return nullptr;
    shared->clientMask = setup->resource_id_mask;

    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies{};
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, std::strlen(atomNames[i]), atomNames[i]);
    for (int i = 0; i < AtomCount; ++i) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        if (!reply)
            return nullptr;
        shared->atoms[i] = reply->atom;
        free(reply);
    }
    // In units of four bytes, less room for the ChangeProperty request's own fields.
    shared->maxBytes = std::size_t(xcb_get_maximum_request_length(connection)) * 4 - 64;

    shared->window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, shared->window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection);
    if (xcb_connection_has_error(connection))
        return nullptr;
    shared->thread = std::thread([raw = shared.get()] { raw->run(); });

    std::shared_ptr<X11SelectionOwner> owner(new X11SelectionOwner);
    owner->m_shared = std::move(shared);
    return owner;
}

X11SelectionOwner::~X11SelectionOwner() = default;

quint64 X11SelectionOwner::offer(const QString &text, bool primaryToo)
{
    Shared &shared = *m_shared;
    quint64 serial = 0;
    {
        const std::lock_guard lock(shared.mutex);
        shared.text = text;
        shared.utf8 = text.toUtf8();
        serial = ++shared.serial;
        shared.ownsClipboard = true;
        shared.ownsPrimary = primaryToo;
    }
    xcb_set_selection_owner(shared.connection, shared.window, shared.atoms[Clipboard], XCB_CURRENT_TIME);
    if (primaryToo)
        xcb_set_selection_owner(shared.connection, shared.window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    xcb_flush(shared.connection);
    return serial;
}

bool X11SelectionOwner::textRequestedBy(quint64 offer, quint64 window) const
{
    const Shared &shared = *m_shared;
    const quint32 client = quint32(window) & ~shared.clientMask;
    const std::lock_guard lock(shared.mutex);
    for (const TextRequest &request : shared.requests) {
        // Without a known window, any client's request is the best evidence there is.
        if (request.offer == offer && (window == 0 || request.client == client))
            return true;
    }
    return false;
}

std::optional<QString> X11SelectionOwner::clipboardText() const
{
    const std::lock_guard lock(m_shared->mutex);
    if (!m_shared->ownsClipboard)
        return std::nullopt;
    return m_shared->text;
}

} // namespace platform::x11
