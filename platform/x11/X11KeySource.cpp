#include "platform/x11/X11KeySource.h"

#include <QTimer>

#include <vector>

#include "platform/x11/X11InputXlib.h"

namespace platform::x11 {

std::unique_ptr<KeyMonitorHandle> X11KeySource::install(Handler handler)
{
    return X11KeyMonitor::create(std::move(handler));
}

std::unique_ptr<X11KeyMonitor> X11KeyMonitor::create(KeySource::Handler handler)
{
    std::unique_ptr<X11KeyMonitor> monitor(new X11KeyMonitor);
    monitor->m_handler = std::move(handler);
    monitor->m_session = XRecordSession::start(nullptr);
    if (!monitor->m_session)
        return nullptr;
    // Keymap notifications come on the control connection, which carries little else.
    monitor->m_keymap = X11Keymap::load(monitor->m_session->control());
    if (!monitor->m_keymap)
        return nullptr;

    X11KeyMonitor *self = monitor.get();
    self->m_dataNotifier = std::make_unique<QSocketNotifier>(self->m_session->dataSocket(), QSocketNotifier::Read);
    QObject::connect(self->m_dataNotifier.get(), &QSocketNotifier::activated, &self->m_context,
                     [self] { self->readKeys(); });
    self->m_controlNotifier =
        std::make_unique<QSocketNotifier>(ConnectionNumber(self->m_session->control()), QSocketNotifier::Read);
    QObject::connect(self->m_controlNotifier.get(), &QSocketNotifier::activated, &self->m_context,
                     [self] { self->m_keymap->processPendingEvents(); });
    // Keys may have come in with the start of the recording, before the notifier was there.
    QTimer::singleShot(0, &self->m_context, [self] { self->readKeys(); });
    return monitor;
}

X11KeyMonitor::~X11KeyMonitor()
{
    *m_alive = false;
    m_dataNotifier.reset();
    m_controlNotifier.reset();
    m_keymap.reset();
    m_session.reset();
}

void X11KeyMonitor::readKeys()
{
    // A layout switch announced before these keys must apply to them.
    m_keymap->processPendingEvents();
    m_session->processReplies();

    std::vector<KeyEvent> events;
    for (const XRecordSession::RawKey &key : m_session->takeKeys()) {
        if (key.pointerButton) {
            // Buttons 1 to 3 move the caret or the focus; the wheel (4 to 7) only scrolls.
            if (key.keycode >= 1 && key.keycode <= 3) {
                m_keymap->resetCompose();
                events.push_back({KeyEvent::MouseDown, m_keymap->modifierFlags(key.state), 0, std::nullopt});
            }
            continue;
        }
        if (auto event = m_keymap->translate(key.keycode, key.press, key.state))
            events.push_back(std::move(*event));
    }
    // The handler may destroy this monitor; from then on only locals are touched.
    const std::shared_ptr<bool> alive = m_alive;
    const KeySource::Handler handler = m_handler;
    for (const KeyEvent &event : events) {
        if (!*alive)
            return;
        handler(event);
    }
}

} // namespace platform::x11
