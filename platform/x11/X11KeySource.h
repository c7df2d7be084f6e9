#pragma once

#include "platform/KeySource.h"
#include "platform/x11/X11Keymap.h"
#include "platform/x11/X11RecordSession.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace platform::x11 {

// The global key monitor on X11: every key the server delivers to any client, seen through an
// XRecord context and translated with the current keymap. Events arrive on the main thread.
class X11KeySource : public KeySource
{
public:
    std::unique_ptr<KeyMonitorHandle> install(Handler handler) override;
};

// One installed monitor. Destroying it disables and frees its record context.
class X11KeyMonitor : public KeyMonitorHandle
{
public:
    // Null when the record context cannot be set up.
    static std::unique_ptr<X11KeyMonitor> create(KeySource::Handler handler);
    ~X11KeyMonitor() override;

    // The server's id of the record context; for checking that it is freed.
    unsigned long recordContext() const { return m_session->context(); }
    const X11Keymap &keymap() const { return *m_keymap; }

private:
    X11KeyMonitor() = default;
    void readKeys();

    KeySource::Handler m_handler;
    std::unique_ptr<XRecordSession> m_session;
    std::unique_ptr<X11Keymap> m_keymap;
    QObject m_context; // owns the notifiers' connections
    std::unique_ptr<QSocketNotifier> m_dataNotifier;
    std::unique_ptr<QSocketNotifier> m_controlNotifier;
    // Cleared on destruction; a handler may stop the monitor while keys are being delivered.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace platform::x11
