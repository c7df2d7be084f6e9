#pragma once

#include "platform/WindowInfo.h"
#include "platform/desktop/AppIdentity.h"
#include "platform/desktop/DesktopEntries.h"
#include "platform/x11/X11BoundedXcb.h"

#include <QByteArray>
#include <QStringList>

#include <chrono>
#include <memory>

namespace platform::desktop {
class AtspiClient;
}

namespace platform::x11 {

// The frontmost application and its focused window from the window manager's EWMH hints
// (_NET_ACTIVE_WINDOW), on a private xcb connection: X errors about windows that vanished come
// back with the reply they belong to and never reach a process-wide handler. Every query,
// including the browser address read through AT-SPI, gives up after `budget`.
class X11WindowInfo : public WindowInfo
{
public:
    static constexpr std::chrono::milliseconds defaultBudget{250};

    explicit X11WindowInfo(QByteArray displayName = {},
                           QStringList applicationDirs = desktop::DesktopEntries::standardApplicationDirs(),
                           std::chrono::milliseconds budget = defaultBudget);
    ~X11WindowInfo() override;

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<WindowTitle> focusedWindowTitle() override;
    // Chrome and Edge tell the address of the page they show through AT-SPI when their
    // accessibility support is on; every other browser gives none.
    std::optional<QString> browserAddress(const QString &appId) override;

    // The active window's id, 0 when there is none; for tests and diagnostics.
    xcb_window_t activeWindow();

private:
    struct Atoms;
    struct ActiveApplication;

    bool connect(Deadline deadline);
    void disconnect();
    xcb_window_t activeWindow(Deadline deadline);
    std::optional<ActiveApplication> activeApplication(Deadline deadline);
    std::optional<WindowTitle> windowTitle(xcb_window_t window, Deadline deadline);
    std::optional<QString> rootStringProperty(xcb_atom_t atom, Deadline deadline);
    Deadline deadline() const;

    QByteArray m_displayName;
    std::chrono::milliseconds m_budget;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::unique_ptr<Atoms> m_atoms;
    desktop::DesktopEntries m_desktopEntries;
    std::unique_ptr<desktop::AtspiClient> m_atspi;
};

} // namespace platform::x11
