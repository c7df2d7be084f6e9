#pragma once

#include "platform/wayland/CompositorWindows.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

typedef struct _GMainContext GMainContext;

namespace platform::wayland {

// The window in front on KDE Plasma, from KWin itself: a small KWin script, loaded through
// org.kde.kwin.Scripting, reports each activated window (its resource class and name, desktop
// file, caption and pid) by calling back to an object this source serves on the session bus,
// and only calls from KWin's own connection are believed. The script is loaded again whenever
// KWin (re)appears on the bus and unloaded when the source ends. A thread of its own with its
// own GLib context serves the object; reading the state never waits.
class KWinWindows : public CompositorWindowSource
{
public:
    KWinWindows();
    ~KWinWindows() override;

    bool answering() const override { return m_state.answering(); }
    std::optional<CompositorWindow> activeWindow() const override { return m_state.activeWindow(); }

    // The name the script is loaded under while this source lives (KWin lists it by that name).
    QString pluginName() const { return m_pluginName; }

    // The script KWin runs: reports the window in front to `service` at `path`.
    static QString script(const QString &service, const QString &path);

    struct Bridge; // the GLib side, on the source's thread only

private:
    void run();

    GMainContext *m_context = nullptr;
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<Bridge> m_bridge;
    QString m_pluginName;
    CompositorWindowState m_state;
    std::thread m_thread;
};

} // namespace platform::wayland
