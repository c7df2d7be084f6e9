// Putting a reply in place of the focused field's text through the session's input method: the
// field's own text is deleted around the cursor and the reply committed, with no clipboard and
// no synthetic keys. Completion is claimed only when the field reports the reply back.
#include "engine/Graphemes.h"
#include "engine/KeyboardMonitor.h"

using EventType = EventLogger::EventType;
using Replacement = platform::InputMethodReplacement;

QCoro::Task<bool> KeyboardMonitor::replaceThroughInputMethod(QString response, QString keyword, int typedLength)
{
    const QPointer<KeyboardMonitor> self(this);
    const std::shared_ptr<platform::InputMethodText> inputMethod = m_services.inputMethod;
    const std::shared_ptr<platform::Clipboard> clipboard = m_services.clipboard;

    log(QStringLiteral("⚡ Starting input method text replacement..."));
    const Replacement result = co_await inputMethod->replaceFieldText(response, keyword, typedLength);
    if (!self)
        co_return false;

    const QString replyLength = QString::number(graphemes::count(response));
    switch (result.outcome) {
    case Replacement::Confirmed:
    case Replacement::Unconfirmed:
        log(QStringLiteral("⌫ Deleted the field's text around the cursor (") + QString::number(result.deleted)
            + QStringLiteral(" chars)"));
        log(QStringLiteral("📝 Committed AI response (overwrites the field's text)"));
        break;
    case Replacement::Committed:
        log(QStringLiteral("⌫ Deleted the ") + QString::number(result.deleted) + QStringLiteral(" typed chars"));
        log(QStringLiteral("📝 Committed AI response after the field's earlier text"));
        break;
    case Replacement::NoField:
    case Replacement::Refused:
        // The user's text stays as it is; the reply waits on the clipboard for the user to place.
        if (clipboard)
            clipboard->setText(response);
        log(QStringLiteral("📋 Response copied to clipboard"));
        log(QStringLiteral("⚠️ Reply not placed in the field: ") + result.reason
                + QStringLiteral(". Paste it with Ctrl+V where you want it."),
            EventType::Warning);
        co_return false;
    }

    if (result.outcome == Replacement::Confirmed)
        log(QStringLiteral("✅ Input method text replacement completed (") + replyLength + QStringLiteral(" chars)"),
            EventType::Success);
    else if (result.outcome == Replacement::Unconfirmed)
        log(QStringLiteral("⚠️ The application did not report the reply back: check the field"), EventType::Warning);
    else
        log(QStringLiteral("⚠️ The application reports no text, so the reply could not be checked"), EventType::Warning);
    co_return true;
}
