#include "platform/x11/X11Clipboard.h"

#include "platform/x11/X11SelectionOwner.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace platform::x11 {

namespace {

QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

class X11ClipboardOffer : public ClipboardOffer
{
public:
    X11ClipboardOffer(std::shared_ptr<X11SelectionOwner> owner, quint64 serial, QString text)
        : m_owner(std::move(owner)), m_serial(serial), m_text(std::move(text))
    {
    }

    QCoro::Task<bool> waitForTextRequest(quint64 window, std::chrono::milliseconds limit) override
    {
        // The owner's thread records requests as they come; looking every 2 ms costs nothing
        // next to a paste and keeps this thread free meanwhile.
        const std::shared_ptr<X11SelectionOwner> owner = m_owner;
        const quint64 serial = m_serial;
        const QDeadlineTimer deadline(limit, Qt::PreciseTimer);
        while (!owner->textRequestedBy(serial, window)) {
            if (deadline.hasExpired())
                co_return false;
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            timer.setSingleShot(true);
            timer.start(std::chrono::milliseconds(2));
            co_await timer;
        }
        co_return true;
    }
    QString text() const override { return m_text; }

private:
    std::shared_ptr<X11SelectionOwner> m_owner;
    quint64 m_serial;
    QString m_text;
};

// An offer no one can take: there is no server to serve it on.
class UnservedOffer : public ClipboardOffer
{
public:
    explicit UnservedOffer(QString text) : m_text(std::move(text)) {}
    QCoro::Task<bool> waitForTextRequest(quint64, std::chrono::milliseconds) override { co_return false; }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

} // namespace

X11Clipboard::X11Clipboard() : m_owner(X11SelectionOwner::create()) {}

X11Clipboard::~X11Clipboard() = default;

void X11Clipboard::setText(const QString &text)
{
    offer(text, false);
}

QString X11Clipboard::text()
{
    if (m_owner) {
        if (std::optional<QString> ours = m_owner->clipboardText())
            return *ours;
    }
    QClipboard *board = clipboard();
    return board ? board->text(QClipboard::Clipboard) : QString();
}

std::shared_ptr<ClipboardOffer> X11Clipboard::offer(const QString &text, bool primaryToo)
{
    if (!m_owner)
        return std::make_shared<UnservedOffer>(text);
    const quint64 serial = m_owner->offer(text, primaryToo);
    return std::make_shared<X11ClipboardOffer>(m_owner, serial, text);
}

} // namespace platform::x11
