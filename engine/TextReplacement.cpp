// Putting a reply in place of the focused field's content: through the clipboard and a
// select-all and paste shortcut, paced by fixed pauses and never waiting for the application.
#include "engine/Graphemes.h"
#include "engine/KeyboardMonitor.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;
using EventType = EventLogger::EventType;

namespace {

// A pause of exactly the given length: short intervals want a precise timer, not a coarse one
// that may fire a few milliseconds off.
QCoro::Task<> pause(std::chrono::milliseconds length)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(length);
    co_await timer;
}

} // namespace

QCoro::Task<> KeyboardMonitor::replaceTextWithResponse(QString response)
{
    // The owning view may go away while this waits; everything after a pause checks first.
    const QPointer<KeyboardMonitor> self(this);
    const std::shared_ptr<platform::Clipboard> clipboard = m_services.clipboard;

    log(QStringLiteral("⚡ Starting FAST text replacement..."));
    if (clipboard)
        clipboard->setText(response);
    log(QStringLiteral("📋 Response copied to clipboard"));
    co_await pause(20ms);
    if (!self)
        co_return;

    co_await sendKeyComboFast(KeyCode::A, ModifierFlag::Command);
    if (!self)
        co_return;
    log(QStringLiteral("📋 Selected all text with Cmd+A"));
    co_await pause(10ms);
    if (!self)
        co_return;

    co_await sendKeyComboFast(KeyCode::V, ModifierFlag::Command);
    if (!self)
        co_return;
    log(QStringLiteral("📋 Pasted AI response (overwrites selection)"));
    co_await pause(10ms);
    if (!self)
        co_return;

    // Read back rather than assumed: another program may have taken the clipboard meanwhile.
    const QString pasted = clipboard ? clipboard->text() : QString();
    log(QStringLiteral("✅ FAST text replacement completed (") + QString::number(graphemes::count(pasted))
            + QStringLiteral(" chars)"),
        EventType::Success);
}

QCoro::Task<> KeyboardMonitor::sendKeyComboFast(quint16 virtualKey, quint64 modifiers)
{
    // The injector is held by this frame, not reached through the monitor: a key that went
    // down must come up even if the monitor is destroyed during the pause.
    const std::shared_ptr<platform::KeyInjector> injector = m_services.keyInjector;
    if (!injector)
        co_return;
    const std::unique_ptr<platform::KeyStroke> stroke = injector->createKeyStroke(virtualKey, modifiers);
    if (!stroke)
        co_return;
    stroke->postDown();
    co_await pause(2ms);
    stroke->postUp();
}
