#include "platform/wayland/KWinScreenshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#pragma pop_macro("signals")

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform::wayland {

namespace {

Q_LOGGING_CATEGORY(lcShot, "vireot.kwin", QtWarningMsg)

constexpr char service[] = "org.kde.KWin";
constexpr char path[] = "/org/kde/KWin/ScreenShot2";
constexpr char interface[] = "org.kde.KWin.ScreenShot2";
constexpr char notAuthorized[] = "org.kde.KWin.ScreenShot2.Error.NoAuthorized";
constexpr int callTimeoutMs = 5000;
// The pixels come when KWin next paints the area, which it asks for itself: well within this
// on a running desktop.
constexpr int pixelsTimeoutMs = 5000;

struct Pipe
{
    int read = -1;
    int write = -1;
    ~Pipe()
    {
        for (int fd : {read, write}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

struct Answer
{
    GVariant *reply = nullptr; // (a{sv}) when granted
    QString errorName;
    QString error;
};

// CaptureArea of `area` into the pipe's write end, which is closed here once passed on.
Answer captureArea(QRect area, Pipe &pipe)
{
    Answer answer;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        answer.error = QStringLiteral("there is no session bus");
        return answer;
    }
    GUnixFDList *fds = g_unix_fd_list_new();
    const gint index = g_unix_fd_list_append(fds, pipe.write, nullptr);
    ::close(pipe.write);
    pipe.write = -1;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    GError *failure = nullptr;
    answer.reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, service, path, interface, "CaptureArea",
        g_variant_new("(iiuua{sv}h)", gint32(area.x()), gint32(area.y()), guint32(area.width()),
                      guint32(area.height()), &options, index),
        G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, fds, nullptr, nullptr, &failure);
    g_object_unref(fds);
    g_object_unref(bus);
    if (failure) {
        if (gchar *name = g_dbus_error_get_remote_error(failure)) {
            answer.errorName = QString::fromUtf8(name);
            g_free(name);
        }
        g_dbus_error_strip_remote_error(failure);
        answer.error = QString::fromUtf8(failure->message);
        g_error_free(failure);
    }
    return answer;
}

QString refusal(const Answer &answer)
{
    if (answer.errorName == QLatin1String(notAuthorized))
        return QStringLiteral("KWin lets only programs named by a desktop entry with "
                              "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2 read the screen, and no "
                              "installed entry names %1 (run scripts/install-desktop-entry, or install the package)")
            .arg(QCoreApplication::applicationFilePath());
    return QStringLiteral("KWin's screenshot interface did not answer: %1").arg(answer.error);
}

quint32 number(GVariant *dictionary, const char *key)
{
    GVariant *value = g_variant_lookup_value(dictionary, key, nullptr);
    if (!value)
        return 0;
    quint32 result = 0;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        result = g_variant_get_uint32(value);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
        result = quint32(std::max(0, g_variant_get_int32(value)));
    g_variant_unref(value);
    return result;
}

// Everything written into the pipe until KWin closes its end, or nothing when it does not
// within the time.
std::optional<QByteArray> readAll(int fd, qsizetype expected)
{
    QByteArray data;
    data.reserve(expected);
    QElapsedTimer clock;
    clock.start();
    char buffer[65536];
    for (;;) {
        const qint64 left = pixelsTimeoutMs - clock.elapsed();
        if (left <= 0)
            return std::nullopt;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return data;
        data.append(buffer, n);
    }
}

} // namespace

bool KWinScreenshot::available()
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant *reply = g_dbus_connection_call_sync(bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", interface, "Version"), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

ScreenAccess KWinScreenshot::access()
{
    Pipe pipe;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return ScreenAccess{false, false, QStringLiteral("no pipe for the pixels: %1").arg(qt_error_string(errno))};
    pipe.read = ends[0];
    pipe.write = ends[1];
    const Answer answer = captureArea(QRect(0, 0, 1, 1), pipe);
    if (!answer.reply)
        return ScreenAccess{false, false, refusal(answer)};
    g_variant_unref(answer.reply);
    return ScreenAccess{true};
}

ScreenImage KWinScreenshot::grab(QRect global)
{
    Pipe pipe;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return ScreenImage{{}, QStringLiteral("no pipe for the pixels: %1").arg(qt_error_string(errno))};
    pipe.read = ends[0];
    pipe.write = ends[1];
    const Answer answer = captureArea(global, pipe);
    if (!answer.reply)
        return ScreenImage{{}, refusal(answer)};
    GVariant *details = g_variant_get_child_value(answer.reply, 0);
    const quint32 width = number(details, "width");
    const quint32 height = number(details, "height");
    const quint32 stride = number(details, "stride");
    const quint32 format = number(details, "format");
    g_variant_unref(details);
    g_variant_unref(answer.reply);
    qCDebug(lcShot) << "KWin grants" << width << "x" << height << "stride" << stride << "format" << format;
    if (width == 0 || height == 0 || stride < width || format == QImage::Format_Invalid || format >= QImage::NImageFormats)
        return ScreenImage{{}, QStringLiteral("KWin described the screenshot as %1x%2, stride %3, format %4")
                                   .arg(width).arg(height).arg(stride).arg(format)};
    const qsizetype size = qsizetype(stride) * height;
    const std::optional<QByteArray> data = readAll(pipe.read, size);
    if (!data)
        return ScreenImage{{}, QStringLiteral("KWin did not send the screenshot's pixels within %1 s")
                                   .arg(pixelsTimeoutMs / 1000)};
    if (data->size() < size)
        return ScreenImage{{}, QStringLiteral("KWin sent %1 bytes of a %2-byte screenshot").arg(data->size()).arg(size)};
    const QImage image(reinterpret_cast<const uchar *>(data->constData()), int(width), int(height), int(stride),
                       QImage::Format(format));
    return ScreenImage{image.copy(), {}};
}

} // namespace platform::wayland
