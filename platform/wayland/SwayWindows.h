#pragma once

#include "platform/wayland/CompositorWindows.h"

#include <QByteArray>
#include <QJsonObject>

#include <atomic>
#include <thread>

namespace platform::wayland {

// The window in front on sway (and i3-compatible compositors), from its IPC socket ($SWAYSOCK):
// the focused node of `get_tree` at the start, then the `window` events it sends as the focus
// moves and titles change. A thread of its own reads the socket, and joins again after sway
// restarted; reading the state never waits.
class SwayWindows : public CompositorWindowSource
{
public:
    // `socketPath`: sway's IPC socket; empty takes $SWAYSOCK.
    explicit SwayWindows(QString socketPath = {});
    ~SwayWindows() override;

    bool answering() const override { return m_state.answering(); }
    std::optional<CompositorWindow> activeWindow() const override { return m_state.activeWindow(); }

    // The window a node of sway's tree describes (app_id, or the X11 class of an Xwayland
    // window; pid; name), its pid checked with `pidsShared` (see trustedPid()).
    static CompositorWindow windowOf(const QJsonObject &node, bool pidsShared);
    // The focused window in a `get_tree` answer; none when the focus is on no window.
    static std::optional<QJsonObject> focusedNode(const QJsonObject &tree);

private:
    void run();
    // One connection's life: false when it could not be made.
    bool serve(int fd);
    bool handle(quint32 type, const QByteArray &payload, bool pidsShared);

    QString m_socketPath;
    CompositorWindowState m_state;
    qint64 m_focusedId = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace platform::wayland
