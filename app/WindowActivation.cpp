#include "app/WindowActivation.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <optional>

namespace {

constexpr qsizetype maxValueLength = 1024;
// How long a start's activation waits for its window: a launcher's token is meant for now.
constexpr int pendingLifetimeMs = 30000;

struct Pending
{
    WindowActivation activation;
    QDeadlineTimer expiry;
};

std::optional<Pending> &pending()
{
    static std::optional<Pending> value; // the UI thread's only
    return value;
}

WindowActivation takePending()
{
    auto &slot = pending();
    if (!slot || slot->expiry.hasExpired()) {
        slot.reset();
        return {};
    }
    WindowActivation activation = std::move(slot->activation);
    slot.reset();
    return activation;
}

// On X11 the window carries the start's id, so that a window manager that holds back windows
// which ask for the focus unprompted sees which user action (and when) asked for this one.
void setStartupIdProperty(QWindow *window, const QString &startupId)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const char name[] = "_NET_STARTUP_ID";
    const char type[] = "UTF8_STRING";
    const auto nameCookie = xcb_intern_atom(connection, 0, sizeof(name) - 1, name);
    const auto typeCookie = xcb_intern_atom(connection, 0, sizeof(type) - 1, type);
    xcb_intern_atom_reply_t *nameReply = xcb_intern_atom_reply(connection, nameCookie, nullptr);
    xcb_intern_atom_reply_t *typeReply = xcb_intern_atom_reply(connection, typeCookie, nullptr);
    if (nameReply && typeReply) {
        const QByteArray value = startupId.toUtf8();
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), nameReply->atom,
                            typeReply->atom, 8, uint32_t(value.size()), value.constData());
        xcb_flush(connection);
    }
    free(nameReply);
    free(typeReply);
}

} // namespace

bool WindowActivation::acceptable(const QString &value)
{
    if (value.isEmpty() || value.size() > maxValueLength)
        return false;
    for (const QChar c : value)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    return true;
}

WindowActivation WindowActivation::fromEnvironment()
{
    WindowActivation activation;
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (acceptable(token))
        activation.token = token;
    if (acceptable(startupId))
        activation.startupId = startupId;
    return activation;
}

void setPendingActivation(const WindowActivation &activation)
{
    if (activation.isEmpty()) {
        pending().reset();
        return;
    }
    pending() = Pending{activation, QDeadlineTimer(pendingLifetimeMs)};
}

WindowActivation pendingActivation()
{
    const auto &slot = pending();
    return slot && !slot->expiry.hasExpired() ? slot->activation : WindowActivation();
}

WindowActivation activateWindow(QWindow *window)
{
    const WindowActivation activation = takePending();
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    if (!activation.startupId.isEmpty())
        setStartupIdProperty(window, activation.startupId);
    window->show();
    window->raise();
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (wayland && !activation.token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activation.token.toUtf8()); // read (and cleared) by the next call
    window->requestActivate();
    // Nothing started from here later (xdg-open, a browser) may present a spent token as its own.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    return activation;
}
