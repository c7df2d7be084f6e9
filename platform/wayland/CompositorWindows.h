#pragma once

#include "platform/WindowInfo.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>

namespace platform::wayland {

class AtspiFocusTracker;

// The window in front as the compositor itself reports it.
struct CompositorWindow
{
    QString appId;       // the Wayland app id (xdg_toplevel.set_app_id), or the desktop file KWin found
    QString windowClass; // the X11 WM_CLASS class of an Xwayland window; KWin's resource class
    QString instance;    // the WM_CLASS instance; KWin's resource name
    QString title;
    // The owner's process id, already checked against this process's view: -1 where the
    // compositor does not say or its number does not name a process here (see trustedPid()).
    qint64 pid = -1;
    friend bool operator==(const CompositorWindow &, const CompositorWindow &) = default;
};

// A compositor's own report of the window in front, kept current on a thread or connection of
// the source's own. Reading never waits on the compositor.
class CompositorWindowSource
{
public:
    virtual ~CompositorWindowSource() = default;

    // Whether the compositor answered: the source is joined and has reported at least once.
    // While it has not (another compositor, an old version, not started yet), the window in
    // front comes from the accessibility bus.
    virtual bool answering() const = 0;
    // The window in front; none while no window is (an empty workspace, the desktop).
    virtual std::optional<CompositorWindow> activeWindow() const = 0;
};

// What a source keeps and the readers see: set on the source's thread, read anywhere.
class CompositorWindowState
{
public:
    bool answering() const;
    std::optional<CompositorWindow> activeWindow() const;
    void set(std::optional<CompositorWindow> window);
    void lost();

private:
    mutable std::mutex m_mutex;
    bool m_answering = false;
    std::optional<CompositorWindow> m_window;
};

// Whether process ids the compositor reports mean the same processes here: the compositor
// (`compositorPid`, as this process sees it) is a process of this PID namespace. A compositor
// outside it (Vireot in a sandbox of its own) numbers processes otherwise, and a number could
// name an unrelated process here.
bool sharesPidNamespace(qint64 compositorPid);
// The pid if the compositor's numbers are ours and it names a running process, else -1.
qint64 trustedPid(qint64 pid, bool compositorShares);

// The Flatpak application a process runs in, from the instance file Flatpak mounts into it
// (the sandboxed program cannot change it); empty when it runs in none.
QString flatpakIdOf(qint64 pid);

// The window information of a session whose compositor reports the window in front (KWin,
// sway), together with the accessibility bus: which application and window are in front, and
// their title, come from the compositor where it answers, the page address of a browser from
// the accessibility bus. Where the compositor does not answer (GNOME, or it is gone) every
// answer is the accessibility bus's. Like every WindowInfo it is called on one worker.
class CompositorWindowInfo : public WindowInfo
{
public:
    CompositorWindowInfo(std::shared_ptr<CompositorWindowSource> compositor,
                         std::shared_ptr<AtspiFocusTracker> accessibility);

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<WindowTitle> focusedWindowTitle() override;
    std::optional<QString> browserAddress(const QString &appId) override;

private:
    std::shared_ptr<CompositorWindowSource> m_compositor;
    std::shared_ptr<AtspiFocusTracker> m_accessibility;
};

// The application identity of a compositor's window: the rules X11 windows follow, with the
// Wayland app id where X11 has the GTK application id. A window names its own app id and class
// freely: the Flatpak sandbox its process runs in, which it cannot name itself, comes first.
FrontmostApplication applicationOf(const CompositorWindow &window);

} // namespace platform::wayland
