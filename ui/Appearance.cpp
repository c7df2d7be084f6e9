#include "ui/Appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

bool paletteIsDark()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

} // namespace

Appearance::Appearance(QObject *parent)
    : QObject(parent)
{
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    // The change comes as the whole message: its value is a variant of any type (a hostile or
    // newer portal may send anything), read like Read's answer.
    QDBusConnection::sessionBus().connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                                          SLOT(onSettingChanged(QDBusMessage)));
    askPortal();
    update();
}

bool Appearance::isDark(PortalScheme portal, bool paletteIsDark)
{
    switch (portal) {
    case PortalScheme::PreferDark:
        return true;
    case PortalScheme::PreferLight:
        return false;
    case PortalScheme::NoPreference:
        break;
    }
    return paletteIsDark;
}

Appearance::PortalScheme Appearance::schemeFromPortal(const QVariant &value)
{
    QVariant inner = value;
    // A well-formed answer is wrapped at most twice; a hostile one may nest further, so stop.
    for (int depth = 0; depth < 4 && inner.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        inner = inner.value<QDBusVariant>().variant();
    if (inner.userType() != QMetaType::UInt && inner.userType() != QMetaType::Int)
        return PortalScheme::NoPreference;
    switch (inner.toLongLong()) {
    case 1:
        return PortalScheme::PreferDark;
    case 2:
        return PortalScheme::PreferLight;
    default:
        return PortalScheme::NoPreference;
    }
}

bool Appearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void Appearance::askPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage answer = call->reply();
        // No portal, or one without the setting: the palette decides.
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            return;
        m_portal = schemeFromPortal(answer.arguments().constFirst());
        update();
    });
}

void Appearance::onSettingChanged(const QDBusMessage &change)
{
    const QVariantList arguments = change.arguments();
    if (arguments.size() < 3 || arguments.at(0).toString() != appearanceGroup || arguments.at(1).toString() != colorSchemeKey)
        return;
    m_portal = schemeFromPortal(arguments.at(2));
    update();
}

void Appearance::update()
{
    const bool dark = isDark(m_portal, paletteIsDark());
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}
