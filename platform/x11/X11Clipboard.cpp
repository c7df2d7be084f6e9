#include "platform/x11/X11Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace platform::x11 {

namespace {
QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}
} // namespace

void X11Clipboard::setText(const QString &text)
{
    if (QClipboard *board = clipboard())
        board->setText(text, QClipboard::Clipboard);
}

QString X11Clipboard::text()
{
    QClipboard *board = clipboard();
    return board ? board->text(QClipboard::Clipboard) : QString();
}

} // namespace platform::x11
