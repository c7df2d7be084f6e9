#include "platform/wayland/SwayWindows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::wayland {

namespace {

Q_LOGGING_CATEGORY(lcSway, "vireot.sway", QtWarningMsg)

// The i3 IPC framing sway speaks: the magic, the payload's length and the message type (both
// in the machine's byte order), then the JSON payload.
constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr quint32 subscribeType = 2;
constexpr quint32 getTreeType = 4;
constexpr quint32 eventBit = 0x80000000u;
constexpr quint32 windowEvent = eventBit | 3;
constexpr quint32 shutdownEvent = eventBit | 6;
constexpr int retryPauseMs = 2000;
// A message larger than this is no answer sway gives (a tree of a few thousand windows is
// well under it): the connection is given up rather than the memory.
constexpr quint32 maxPayload = 64u << 20;

bool sendMessage(int fd, quint32 type, const QByteArray &payload)
{
    QByteArray message(magic, sizeof magic);
    const quint32 header[2] = {quint32(payload.size()), type};
    message.append(reinterpret_cast<const char *>(header), sizeof header);
    message.append(payload);
    qsizetype sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads exactly `size` bytes, waking for `wake` too; false when the socket closed, failed or
// the reader is told to stop.
bool readExactly(int fd, int wake, char *buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[1].revents)
            return false;
        const ssize_t n = ::recv(fd, buffer + got, size - got, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

qint64 peerPid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return credentials.pid;
}

} // namespace

SwayWindows::SwayWindows(QString socketPath)
    : m_socketPath(socketPath.isEmpty() ? qEnvironmentVariable("SWAYSOCK") : std::move(socketPath))
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { run(); });
}

SwayWindows::~SwayWindows()
{
    m_stopping = true;
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
    m_thread.join();
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void SwayWindows::run()
{
    if (m_socketPath.isEmpty() || m_wake[0] < 0)
        return;
    while (!m_stopping) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = m_socketPath.toLocal8Bit();
        bool connected = false;
        if (fd >= 0 && size_t(path.size()) < sizeof address.sun_path) {
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        }
        if (connected)
            serve(fd);
        if (fd >= 0)
            ::close(fd);
        m_state.lost();
        m_focusedId = -1;
        pollfd wake{m_wake[0], POLLIN, 0};
        if (!m_stopping)
            ::poll(&wake, 1, retryPauseMs);
    }
}

bool SwayWindows::serve(int fd)
{
    const bool pidsShared = sharesPidNamespace(peerPid(fd));
    if (!sendMessage(fd, getTreeType, {})
        || !sendMessage(fd, subscribeType, QByteArrayLiteral("[\"window\",\"shutdown\"]")))
        return false;
    qCDebug(lcSway) << "joined sway at" << m_socketPath << "pids shared:" << pidsShared;
    for (;;) {
        char header[sizeof magic + 8];
        if (!readExactly(fd, m_wake[0], header, sizeof header) || std::memcmp(header, magic, sizeof magic) != 0)
            return true;
        quint32 length = 0;
        quint32 type = 0;
        std::memcpy(&length, header + sizeof magic, 4);
        std::memcpy(&type, header + sizeof magic + 4, 4);
        if (length > maxPayload)
            return true;
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        if (length > 0 && !readExactly(fd, m_wake[0], payload.data(), length))
            return true;
        if (!handle(type, payload, pidsShared))
            return true;
    }
}

bool SwayWindows::handle(quint32 type, const QByteArray &payload, bool pidsShared)
{
    if (type == shutdownEvent)
        return false;
    if (type == getTreeType) {
        const std::optional<QJsonObject> node = focusedNode(QJsonDocument::fromJson(payload).object());
        m_focusedId = node ? node->value(u"id").toInteger(-1) : -1;
        m_state.set(node ? std::optional(windowOf(*node, pidsShared)) : std::nullopt);
        return true;
    }
    if (type != windowEvent)
        return true;
    const QJsonObject event = QJsonDocument::fromJson(payload).object();
    const QString change = event.value(u"change").toString();
    const QJsonObject container = event.value(u"container").toObject();
    const qint64 id = container.value(u"id").toInteger(-1);
    if (container.value(u"focused").toBool() && container.contains(u"pid")) {
        // "focus", and "title" or "new" of the focused window
        m_focusedId = id;
        m_state.set(windowOf(container, pidsShared));
    } else if (id == m_focusedId && (change == u"close" || change == u"move" || change == u"focus")) {
        // The window in front went; the next "focus" names the one that follows, if any.
        m_focusedId = -1;
        m_state.set(std::nullopt);
    }
    return true;
}

CompositorWindow SwayWindows::windowOf(const QJsonObject &node, bool pidsShared)
{
    CompositorWindow window;
    window.appId = node.value(u"app_id").toString();
    const QJsonObject x11 = node.value(u"window_properties").toObject();
    window.windowClass = x11.value(u"class").toString();
    window.instance = x11.value(u"instance").toString();
    window.title = node.value(u"name").toString();
    window.pid = trustedPid(node.value(u"pid").toInteger(-1), pidsShared);
    return window;
}

std::optional<QJsonObject> SwayWindows::focusedNode(const QJsonObject &tree)
{
    // Depth first: the focused node is a leaf window (or, with a container focused, none).
    std::vector<QJsonObject> pending{tree};
    while (!pending.empty()) {
        const QJsonObject node = pending.back();
        pending.pop_back();
        if (node.value(u"focused").toBool()) {
            const QString type = node.value(u"type").toString();
            // A view has a process; a split container that took the focus has none.
            if ((type == u"con" || type == u"floating_con") && node.contains(u"pid"))
                return node;
            return std::nullopt; // a workspace or an output has the focus: no window is in front
        }
        for (const char *children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                pending.push_back(child.toObject());
        }
    }
    return std::nullopt;
}

} // namespace platform::wayland
