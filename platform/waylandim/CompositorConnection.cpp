#include "platform/waylandim/CompositorConnection.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <fcntl.h>

namespace platform::waylandim {

namespace {

std::atomic<int> connection{-1};
std::atomic<bool> started{false};

} // namespace

void takeCompositorConnection()
{
    if (!qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return;
    bool ok = false;
    const int fd = qEnvironmentVariable("WAYLAND_SOCKET").toInt(&ok);
    qunsetenv("WAYLAND_SOCKET");
    if (!ok || fd < 0 || ::fcntl(fd, F_GETFD) < 0)
        return;
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    started = true;
    connection = fd;
}

bool startedWithCompositorConnection()
{
    return started;
}

int releaseCompositorConnection()
{
    return connection.exchange(-1);
}

} // namespace platform::waylandim
