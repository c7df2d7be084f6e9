#include "platform/x11/X11ActiveWindowWatcher.h"

#include "platform/x11/X11ClientProcess.h"

#include <QList>
#include <QSysInfo>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;
// A window's properties come back at once from a working server; a stalled one costs this
// thread at most this long per read, and the key path never waits for it.
constexpr std::chrono::milliseconds replyBudget{1000};
// Reconnects after the connection broke (the server restarted) no more often than this.
constexpr int reconnectPauseMs = 1000;

struct Free
{
    void operator()(void *p) const { std::free(p); }
};
template<class T>
using Owned = std::unique_ptr<T, Free>;

// One connection and the events that arrived while a reply was awaited, kept for the loop.
class Connection
{
public:
    explicit Connection(const QByteArray &displayName)
    {
        int screenNumber = 0;
        m_c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
        if (xcb_connection_has_error(m_c))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (screens.rem)
            m_root = screens.data->root;
    }
    ~Connection() { xcb_disconnect(m_c); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool ok() const { return m_root && !xcb_connection_has_error(m_c); }
    xcb_connection_t *get() const { return m_c; }
    xcb_window_t root() const { return m_root; }
    int fd() const { return xcb_get_file_descriptor(m_c); }

    // The reply, or null on an error (the window is gone), a broken connection or after the
    // budget. Events read meanwhile are kept for takeEvent().
    void *reply(unsigned sequence, int wake)
    {
        xcb_flush(m_c);
        const auto deadline = Clock::now() + replyBudget;
        for (;;) {
            void *reply = nullptr;
            xcb_generic_error_t *error = nullptr;
            if (xcb_poll_for_reply(m_c, sequence, &reply, &error)) {
                std::free(error);
                return reply;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || xcb_connection_has_error(m_c)) {
                xcb_discard_reply(m_c, sequence);
                return nullptr;
            }
            pollfd fds[2] = {{fd(), POLLIN, 0}, {wake, POLLIN, 0}};
            if (poll(fds, 2, int(left)) > 0) {
                if (fds[1].revents)
                    return nullptr; // stopping
                // Reading the socket happens in the event call on every libxcb version.
                while (xcb_generic_event_t *event = xcb_poll_for_event(m_c))
                    m_events.emplace_back(event);
            }
        }
    }

    Owned<xcb_generic_event_t> takeEvent()
    {
        if (!m_events.empty()) {
            Owned<xcb_generic_event_t> event = std::move(m_events.front());
            m_events.pop_front();
            return event;
        }
        return Owned<xcb_generic_event_t>(xcb_poll_for_event(m_c));
    }

private:
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    std::deque<Owned<xcb_generic_event_t>> m_events;
};

xcb_atom_t internAtom(Connection &c, const char *name, int wake)
{
    const auto cookie = xcb_intern_atom(c.get(), 0, uint16_t(std::strlen(name)), name);
    const Owned<xcb_intern_atom_reply_t> reply(static_cast<xcb_intern_atom_reply_t *>(c.reply(cookie.sequence, wake)));
    return reply ? reply->atom : XCB_NONE;
}

Owned<xcb_get_property_reply_t> property(Connection &c, xcb_window_t window, xcb_atom_t atom, xcb_atom_t type, int wake)
{
    const auto cookie = xcb_get_property(c.get(), 0, window, atom, type, 0, 1024);
    return Owned<xcb_get_property_reply_t>(static_cast<xcb_get_property_reply_t *>(c.reply(cookie.sequence, wake)));
}

std::optional<uint32_t> cardinal(const xcb_get_property_reply_t *reply)
{
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

// The X-Resource extension's major opcode, 0 where the server has none.
uint8_t resourceOpcode(Connection &c, int wake)
{
    static constexpr char name[] = "X-Resource";
    const auto cookie = xcb_query_extension(c.get(), uint16_t(sizeof name - 1), name);
    const Owned<xcb_query_extension_reply_t> reply(
        static_cast<xcb_query_extension_reply_t *>(c.reply(cookie.sequence, wake)));
    return reply && reply->present ? reply->major_opcode : 0;
}

// What the toolkit of a window was found to be, with what it was found from: the same window id
// with another owner (ids are reused once a client is gone) is read again.
struct KnownToolkit
{
    qint64 serverPid = -1;
    qint64 windowPid = -1;
    QString clientMachine;
    ClientToolkit toolkit = ClientToolkit::Unknown;
};
// Windows seen since the connection was made; a window leaves when it is destroyed.
constexpr size_t knownToolkitsLimit = 256;

} // namespace

ActiveWindowWatcher::ActiveWindowWatcher(QByteArray displayName, Changed changed)
    : m_displayName(std::move(displayName))
    , m_changed(std::move(changed))
    , m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_thread = std::thread([this] { run(); });
}

ActiveWindowWatcher::~ActiveWindowWatcher()
{
    const uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
    m_thread.join();
    close(m_wake);
}

void ActiveWindowWatcher::run()
{
    const auto stopping = [this] {
        pollfd fd{m_wake, POLLIN, 0};
        return poll(&fd, 1, 0) > 0;
    };
    std::optional<ActiveWindowFacts> reported;
    while (!stopping()) {
        Connection c(m_displayName);
        const xcb_atom_t activeAtom = c.ok() ? internAtom(c, "_NET_ACTIVE_WINDOW", m_wake) : XCB_NONE;
        const xcb_atom_t pidAtom = c.ok() ? internAtom(c, "_NET_WM_PID", m_wake) : XCB_NONE;
        if (activeAtom == XCB_NONE || pidAtom == XCB_NONE) {
            pollfd fd{m_wake, POLLIN, 0};
            poll(&fd, 1, reconnectPauseMs);
            continue;
        }
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c.get(), c.root(), XCB_CW_EVENT_MASK, &mask);

        // Whether the server counts process ids as this process does: it names this process by
        // its own id only when both run on this machine in the same pid namespace.
        ClientProcessFacts ours;
        ours.thisMachine = QSysInfo::machineHostName();
        ours.ourPid = qint64(getpid());
        const uint8_t resOpcode = resourceOpcode(c, m_wake);
        if (resOpcode) {
            const unsigned int sequence = requestClientPid(c.get(), resOpcode, xcb_get_setup(c.get())->resource_id_base);
            const Owned<void> reply(c.reply(sequence, m_wake));
            ours.serverPidOfUs = clientPidFrom(reply.get());
        }
        std::unordered_map<xcb_window_t, KnownToolkit> known;

        const auto readFacts = [&] {
            ActiveWindowFacts facts;
            const auto active = property(c, c.root(), activeAtom, XCB_ATOM_WINDOW, m_wake);
            facts.window = cardinal(active.get()).value_or(0);
            if (!facts.window)
                return facts;
            const auto window = xcb_window_t(facts.window);
            // One round trip for all.
            const auto classCookie = xcb_get_property(c.get(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024);
            const auto pidCookie = xcb_get_property(c.get(), 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
            const auto machineCookie
                = xcb_get_property(c.get(), 0, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
            const unsigned int ownerSequence = resOpcode ? requestClientPid(c.get(), resOpcode, window) : 0;
            const Owned<xcb_get_property_reply_t> classReply(
                static_cast<xcb_get_property_reply_t *>(c.reply(classCookie.sequence, m_wake)));
            const Owned<xcb_get_property_reply_t> pidReply(
                static_cast<xcb_get_property_reply_t *>(c.reply(pidCookie.sequence, m_wake)));
            const Owned<xcb_get_property_reply_t> machineReply(
                static_cast<xcb_get_property_reply_t *>(c.reply(machineCookie.sequence, m_wake)));
            const Owned<void> ownerReply(resOpcode ? c.reply(ownerSequence, m_wake) : nullptr);
            if (!classReply && !pidReply) {
                // The window is gone (some window managers keep naming a closed window as active
                // when no other is left) or does not answer: there is no window to type into.
                return ActiveWindowFacts{};
            }
            // Its destruction is reported, so a closed window never stays the active one.
            const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c.get(), xcb_window_t(facts.window), XCB_CW_EVENT_MASK, &structure);
            if (classReply && classReply->format == 8) {
                const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(classReply.get())),
                                       xcb_get_property_value_length(classReply.get()));
                const QList<QByteArray> parts = bytes.split('\0');
                facts.windowInstance = QString::fromLatin1(parts.value(0));
                facts.windowClass = QString::fromLatin1(parts.value(1));
            }
            if (const auto pid = cardinal(pidReply.get()); pid && *pid > 0)
                facts.pid = qint64(*pid);

            ClientProcessFacts process = ours;
            process.clientMachine = clientMachineFrom(machineReply.get());
            process.serverPid = clientPidFrom(ownerReply.get());
            process.windowPid = facts.pid;
            const auto found = known.find(window);
            if (found != known.end() && found->second.serverPid == process.serverPid
                && found->second.windowPid == process.windowPid && found->second.clientMachine == process.clientMachine) {
                facts.toolkit = found->second.toolkit;
            } else {
                facts.toolkit = toolkitOf(process);
                if (known.size() >= knownToolkitsLimit)
                    known.clear();
                known[window] = {process.serverPid, process.windowPid, process.clientMachine, facts.toolkit};
            }
            return facts;
        };
        const auto report = [&](const ActiveWindowFacts &facts) {
            if (reported && *reported == facts)
                return;
            reported = facts;
            m_changed(facts);
        };

        report(readFacts());
        while (c.ok() && !stopping()) {
            bool activeChanged = false;
            while (auto event = c.takeEvent()) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_PROPERTY_NOTIFY
                    && reinterpret_cast<xcb_property_notify_event_t *>(event.get())->atom == activeAtom)
                    activeChanged = true;
                if (type == XCB_DESTROY_NOTIFY) {
                    const xcb_window_t destroyed = reinterpret_cast<xcb_destroy_notify_event_t *>(event.get())->window;
                    known.erase(destroyed);
                    if (reported && destroyed == reported->window)
                        activeChanged = true;
                }
            }
            if (activeChanged) {
                report(readFacts());
                continue; // events may have come in while reading
            }
            pollfd fds[2] = {{c.fd(), POLLIN, 0}, {m_wake, POLLIN, 0}};
            poll(fds, 2, -1);
        }
        if (!stopping()) {
            pollfd fd{m_wake, POLLIN, 0};
            poll(&fd, 1, reconnectPauseMs);
        }
    }
}

} // namespace platform::x11
