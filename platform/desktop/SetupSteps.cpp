/*
 * Gives the one-sentence input method setup for each desktop kind, with Sway and Other sharing the
 * IBus sentence.
 */
#include "platform/desktop/SetupSteps.h"

namespace platform::desktop {

QString inputMethodSetup(DesktopKind kind)
{
    switch (kind) {
    case DesktopKind::Gnome:
        return QStringLiteral("Add \"Vireot\" in Settings › Keyboard › Input Sources and pick it");
    case DesktopKind::Kde:
        return QStringLiteral("Pick \"Vireot\" in System Settings › Virtual Keyboard");
    case DesktopKind::Sway:
    case DesktopKind::Other:
        break;
    }
    return QStringLiteral("Start ibus-daemon with your session, with GTK_IM_MODULE=ibus and QT_IM_MODULE=ibus "
                          "set for your applications");
}

QString inputMethodSetupInline(DesktopKind kind)
{
    QString steps = inputMethodSetup(kind);
    // Lower-cases only the first character; this needs a non-empty sentence, which each of the
    // three returned ones is.
    steps[0] = steps[0].toLower();
    return steps;
}

} // namespace platform::desktop
