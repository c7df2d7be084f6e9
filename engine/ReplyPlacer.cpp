// Putting a reply in place of what the user typed: through the clipboard and the paste key of
// the target's kind of client, paced by fixed pauses. Once the clipboard is written the
// replacement runs to its end on its own, even if the placer (and its monitor) goes away
// meanwhile, so a field is never left selected with nothing pasted.
#include "engine/ReplyPlacer.h"

#include "engine/Graphemes.h"

#include "context/ReplacementRules.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>

using namespace std::chrono_literals;
using EventType = EventLogger::EventType;
using platform::ReplacementMethod;

namespace {

// How long the target has, from the paste key, to ask for the reply before the log says it
// has not taken it.
constexpr std::chrono::milliseconds takeLimit = 500ms;

const QString onClipboardSuffix = QStringLiteral(" - the reply is on the clipboard");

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

// One key-down and key-up, with `hold` between them. The injector is held by the caller's
// frame: a key that went down comes up even if the placer is destroyed meanwhile.
QCoro::Task<> sendKeys(std::shared_ptr<platform::KeyInjector> injector, quint16 virtualKey, quint64 modifiers,
                       std::chrono::milliseconds hold = 2ms)
{
    if (!injector)
        co_return;
    const std::unique_ptr<platform::KeyStroke> stroke = injector->createKeyStroke(virtualKey, modifiers);
    if (!stroke)
        co_return;
    stroke->postDown();
    if (hold.count() > 0)
        co_await pause(hold);
    stroke->postUp();
}

QString pasteKeyName(const platform::ReplacementSteps &steps)
{
    if (steps.pasteKey == KeyCode::Insert)
        return QStringLiteral("Shift+Insert");
    QString name = QStringLiteral("Ctrl+");
    if (steps.pasteModifiers & ModifierFlag::Shift)
        name += QStringLiteral("Shift+");
    return name + (steps.pasteKey == KeyCode::Y ? u'Y' : u'V');
}

// Everything a replacement needs once it has begun, copied out of the placer.
struct Replacement
{
    platform::Services services;
    QPointer<EventLogger> logger;
    platform::ReplacementSteps steps;
    QString text;
    Trigger trigger;
    // Why the reply must not be pasted after all (the focus moved, the user typed); empty when
    // it may. Asked once more right before the first key.
    std::function<QString()> refusal;

    void log(const QString &message, EventType type = EventType::Info) const
    {
        if (logger)
            logger->log(message, type);
    }
};

// The input method deletes the request before the caret, where its field's reported text ends
// with it, and commits the reply; only the field's next report holding the reply counts as taken.
QCoro::Task<Placement> commitThroughInputMethod(Replacement r)
{
    using platform::CommitResult;
    const std::shared_ptr<platform::TextCommitter> committer = r.services.textCommitter;
    r.log(QStringLiteral("⚡ Starting input method text replacement..."));
    const CommitResult result
        = co_await committer->replaceFieldText(r.text, r.trigger.keyword, r.trigger.request, r.trigger.erase);
    switch (result.outcome) {
    case CommitResult::Confirmed:
    case CommitResult::Unconfirmed:
        r.log(QStringLiteral("⌫ Deleted the request before the cursor (") + QString::number(result.deleted)
              + QStringLiteral(" chars)"));
        r.log(QStringLiteral("📝 Committed AI response in place of the request"));
        break;
    case CommitResult::Committed:
        r.log(QStringLiteral("⌫ Erased ") + QString::number(result.deleted) + QStringLiteral(" typed characters"));
        r.log(QStringLiteral("📝 Committed AI response after the field's earlier text"));
        break;
    case CommitResult::NoField:
    case CommitResult::Refused:
        // The user's text stays as it is; the reply waits on the clipboard for the user to place.
        if (r.services.clipboard)
            r.services.clipboard->offer(r.text, false);
        r.log(QStringLiteral("⚠️ Reply not placed in the field (") + result.reason + QLatin1Char(')') + onClipboardSuffix,
              EventType::Warning);
        co_return Placement::OnClipboard;
    }
    if (result.outcome == CommitResult::Confirmed) {
        r.log(QStringLiteral("✅ Input method text replacement completed (") + QString::number(graphemes::count(r.text))
                  + QStringLiteral(" chars)"),
              EventType::Success);
        co_return Placement::Taken;
    }
    if (result.outcome == CommitResult::Unconfirmed)
        r.log(QStringLiteral("⚠️ The application did not report the reply back: check the field"), EventType::Warning);
    else
        r.log(QStringLiteral("⚠️ The application reports no text, so the reply could not be checked"), EventType::Warning);
    co_return Placement::NotTaken;
}

QCoro::Task<Placement> carryOut(Replacement r)
{
    if (!r.steps.keys)
        co_return co_await commitThroughInputMethod(std::move(r));

    const std::shared_ptr<platform::KeyInjector> injector = r.services.keyInjector;
    const std::shared_ptr<platform::Clipboard> clipboard = r.services.clipboard;

    r.log(QStringLiteral("⚡ Starting FAST text replacement..."));
    const std::shared_ptr<platform::ClipboardOffer> offer = clipboard ? clipboard->offer(r.text, r.steps.primaryToo) : nullptr;
    r.log(r.steps.primaryToo ? QStringLiteral("📋 Response copied to clipboard and primary selection")
                             : QStringLiteral("📋 Response copied to clipboard"));
    co_await pause(20ms);

    // The last moment to leave the target alone: no key has been sent yet.
    if (const QString reason = r.refusal(); !reason.isEmpty()) {
        r.log(reason + onClipboardSuffix, EventType::Warning);
        co_return Placement::OnClipboard;
    }

    if (r.steps.selectAll) {
        // Where the field's text can be read, only the request is replaced: the text around it
        // is the user's. Where it cannot, the whole field is, as the method always did.
        using platform::RequestSelection;
        RequestSelection selection;
        if (r.services.focusedText)
            selection = co_await r.services.focusedText->selectRequest(r.trigger.target.field, r.trigger.request);
        if (selection.outcome == RequestSelection::NotBeforeCaret || selection.outcome == RequestSelection::Unanswered) {
            r.log((selection.outcome == RequestSelection::Unanswered
                       ? QStringLiteral("⚠️ The field did not say what it holds")
                       : QStringLiteral("⚠️ The text before the caret is not what was typed"))
                      + onClipboardSuffix,
                  EventType::Warning);
            co_return Placement::OnClipboard;
        }
        // The field took its time to answer: the user may have acted meanwhile. (A selection
        // made through the field's interface is no key, and changes none of its text.)
        if (const QString reason = r.refusal(); !reason.isEmpty()) {
            r.log(reason + onClipboardSuffix, EventType::Warning);
            co_return Placement::OnClipboard;
        }
        if (selection.outcome == RequestSelection::Selected) {
            r.log(QStringLiteral("📋 Selected the request (") + QString::number(selection.characters)
                  + QStringLiteral(" chars)"));
        } else if (selection.outcome == RequestSelection::SelectByKeys) {
            for (int i = 0; i < selection.characters; ++i)
                co_await sendKeys(injector, KeyCode::LeftArrow, ModifierFlag::Shift, 0ms);
            r.log(QStringLiteral("📋 Selected the request with Shift+Left (") + QString::number(selection.characters)
                  + QStringLiteral(" chars)"));
        } else {
            co_await sendKeys(injector, KeyCode::A, ModifierFlag::Control);
            r.log(QStringLiteral("📋 Selected all text with Ctrl+A"));
        }
        co_await pause(10ms);
        co_await sendKeys(injector, r.steps.pasteKey, r.steps.pasteModifiers);
        r.log(QStringLiteral("📋 Pasted AI response (overwrites selection)"));
    } else {
        if (r.steps.erase) {
            // Each BackSpace deletes one code point before the caret in a shell, Tk and Emacs.
            for (int i = 0; i < r.trigger.erase; ++i)
                co_await sendKeys(injector, KeyCode::BackSpace, 0, 0ms);
            r.log(QStringLiteral("⌫ Erased ") + QString::number(r.trigger.erase) + QStringLiteral(" typed characters"));
            co_await pause(10ms);
        }
        co_await sendKeys(injector, r.steps.pasteKey, r.steps.pasteModifiers);
        r.log(QStringLiteral("📋 Pasted AI response with ") + pasteKeyName(r.steps));
    }
    co_await pause(10ms);

    // Only the target's own request for the text shows that the paste arrived.
    const bool taken = offer && co_await offer->waitForTextRequest(r.trigger.target.window, takeLimit - 10ms);
    if (!taken) {
        r.log(QStringLiteral("⚠️ The application has not taken the reply yet - it stays on the clipboard"),
              EventType::Warning);
        co_return Placement::NotTaken;
    }
    r.log(QStringLiteral("✅ FAST text replacement completed (") + QString::number(graphemes::count(offer->text()))
              + QStringLiteral(" chars)"),
          EventType::Success);
    co_return Placement::Taken;
}

} // namespace

ReplyPlacer::ReplyPlacer(platform::Services services)
    : m_services(std::move(services))
{
}

QCoro::Task<Placement> ReplyPlacer::place(QString reply, Trigger trigger, FieldChange fieldChange) const
{
    // Everything that reads this object happens before the first suspension.
    const bool inputMethod = m_services.textCommitter && m_services.textCommitter->servesWindow(trigger.target.window);
    const ReplacementMethod method
        = context::replacementMethodFor({trigger.target.windowClass, trigger.target.windowInstance, inputMethod, trigger.target.toolkit});
    Replacement r;
    r.services = m_services;
    r.logger = m_logger;
    r.steps = context::stepsOf(method);
    r.text = context::cleanedReply(reply, r.steps.oneLine);
    r.trigger = trigger;
    // Only the field the trigger was typed in gets the reply: not another window, not another
    // field of the same one, not a field whose text or caret changed since.
    r.refusal = [trigger, focus = m_services.focus, fieldChange = std::move(fieldChange)]() -> QString {
        if (focus) {
            const platform::FocusState now = focus->current();
            if (now.window != trigger.target.window)
                return QStringLiteral("⚠️ Focus moved to another window");
            if (now.ownWindow)
                return QStringLiteral("⚠️ A Vireot window has the focus");
            if (now.passwordField || !now.roleKnown)
                return QStringLiteral("⚠️ A password field may have the focus");
        }
        return fieldChange ? fieldChange(trigger) : QString();
    };

    QString reason = r.refusal();
    if (reason.isEmpty() && r.steps.erase && trigger.erase < 0)
        reason = QStringLiteral("⚠️ Cannot tell exactly what was typed here");
    if (!reason.isEmpty()) {
        if (m_services.clipboard)
            m_services.clipboard->offer(r.text, r.steps.primaryToo);
        r.log(reason + onClipboardSuffix, EventType::Warning);
        co_return Placement::OnClipboard;
    }
    co_return co_await carryOut(std::move(r));
}

QCoro::Task<> ReplyPlacer::replaceWholeField(QString response, Trigger now) const
{
    Replacement r;
    r.services = m_services;
    r.logger = m_logger;
    r.steps = context::stepsOf(ReplacementMethod::SelectAllAndPaste);
    r.text = context::cleanedReply(response, r.steps.oneLine);
    r.trigger = std::move(now);
    r.services.focusedText = nullptr; // the whole field, as this call promises
    r.refusal = [] { return QString(); };
    co_await carryOut(std::move(r));
}

QCoro::Task<> ReplyPlacer::sendKeyCombo(quint16 virtualKey, quint64 modifiers) const
{
    return sendKeys(m_services.keyInjector, virtualKey, modifiers);
}
