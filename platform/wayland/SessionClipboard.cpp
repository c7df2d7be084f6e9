/*
 * Puts text on the session clipboard through QClipboard, and on the primary selection too when the
 * caller asks and the platform has one. Without a QGuiApplication every call does nothing, and
 * text() returns an empty string.
 */
#include "platform/wayland/SessionClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace platform::wayland {

namespace {

QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

class UntrackedOffer : public ClipboardOffer
{
public:
    explicit UntrackedOffer(QString text) : m_text(std::move(text)) {}
    // This returns false at once for any field and timeout, so a paste of this offer is never
    // reported.
    QCoro::Task<bool> waitForTextRequest(quint64, std::chrono::milliseconds) override { co_return false; }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

} // namespace

void SessionClipboard::setText(const QString &text)
{
    if (QClipboard *board = clipboard())
        board->setText(text, QClipboard::Clipboard);
}

QString SessionClipboard::text()
{
    QClipboard *board = clipboard();
    return board ? board->text(QClipboard::Clipboard) : QString();
}

std::shared_ptr<ClipboardOffer> SessionClipboard::offer(const QString &text, bool primaryToo)
{
    setText(text);
    // setText() above has already filled the clipboard; the selection is filled only when the
    // caller asks and supportsSelection() is true.
    if (QClipboard *board = clipboard(); board && primaryToo && board->supportsSelection())
        board->setText(text, QClipboard::Selection);
    return std::make_shared<UntrackedOffer>(text);
}

} // namespace platform::wayland
