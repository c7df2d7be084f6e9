#include "platform/wayland/WlrScreencopy.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::wayland {

namespace {

// The compositor copies the region at its next frame, which it renders for the copy.
constexpr int frameTimeoutMs = 5000;

struct Output
{
    wl_output *output = nullptr;
    zxdg_output_v1 *xdg = nullptr;
    QRect logical;
};

struct Connection
{
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_shm *shm = nullptr;
    zwlr_screencopy_manager_v1 *screencopy = nullptr;
    zxdg_output_manager_v1 *outputs = nullptr;
    std::vector<Output> screens;

    ~Connection()
    {
        for (Output &screen : screens) {
            if (screen.xdg)
                zxdg_output_v1_destroy(screen.xdg);
            if (screen.output)
                wl_output_destroy(screen.output);
        }
        if (screencopy)
            zwlr_screencopy_manager_v1_destroy(screencopy);
        if (outputs)
            zxdg_output_manager_v1_destroy(outputs);
        if (shm)
            wl_shm_destroy(shm);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *self = static_cast<Connection *>(data);
        if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            self->shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && version >= 2) {
            // capture_output_region came with the protocol's second version.
            self->screencopy = static_cast<zwlr_screencopy_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 2));
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
            self->outputs = static_cast<zxdg_output_manager_v1 *>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            self->screens.push_back(
                Output{static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 1)), nullptr, {}});
        }
    }
    static void globalRemove(void *, wl_registry *, uint32_t) {}

    // Connects and learns the globals; an error text when there is no compositor.
    QString open(const QString &name)
    {
        display = wl_display_connect(name.isEmpty() ? nullptr : name.toLocal8Bit().constData());
        if (!display)
            return QStringLiteral("no Wayland compositor answers");
        static const wl_registry_listener listener = {&Connection::global, &Connection::globalRemove};
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        if (wl_display_roundtrip(display) < 0)
            return QStringLiteral("the Wayland compositor closed the connection");
        return {};
    }

    static void logicalPosition(void *data, zxdg_output_v1 *, int32_t x, int32_t y)
    {
        static_cast<Output *>(data)->logical.moveTo(x, y);
    }
    static void logicalSize(void *data, zxdg_output_v1 *, int32_t width, int32_t height)
    {
        static_cast<Output *>(data)->logical.setSize(QSize(width, height));
    }
    static void done(void *, zxdg_output_v1 *) {}
    static void name(void *, zxdg_output_v1 *, const char *) {}
    static void description(void *, zxdg_output_v1 *, const char *) {}

    // Each output's place in the desktop, in points.
    bool placeOutputs()
    {
        if (!outputs)
            return false;
        static const zxdg_output_v1_listener listener = {&Connection::logicalPosition, &Connection::logicalSize,
                                                         &Connection::done, &Connection::name,
                                                         &Connection::description};
        for (Output &screen : screens) {
            screen.xdg = zxdg_output_manager_v1_get_xdg_output(outputs, screen.output);
            zxdg_output_v1_add_listener(screen.xdg, &listener, &screen);
        }
        return wl_display_roundtrip(display) >= 0;
    }
};

struct Frame
{
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    bool described = false;
    bool yInverted = false;
    bool ready = false;
    bool failed = false;

    static void buffer(void *data, zwlr_screencopy_frame_v1 *, uint32_t format, uint32_t width, uint32_t height,
                       uint32_t stride)
    {
        auto *self = static_cast<Frame *>(data);
        *self = Frame{format, width, height, stride, true, false, false, false};
    }
    static void onFlags(void *data, zwlr_screencopy_frame_v1 *, uint32_t flags)
    {
        static_cast<Frame *>(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    }
    static void onReady(void *data, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t)
    {
        static_cast<Frame *>(data)->ready = true;
    }
    static void onFailed(void *data, zwlr_screencopy_frame_v1 *) { static_cast<Frame *>(data)->failed = true; }
    static void damage(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void dmabuf(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t) {}
    static void bufferDone(void *, zwlr_screencopy_frame_v1 *) {}
};

// The image format of a wl_shm format, read as the machine (little-endian) stores it.
QImage::Format imageFormat(uint32_t format)
{
    switch (format) {
    case WL_SHM_FORMAT_ARGB8888:
        return QImage::Format_ARGB32;
    case WL_SHM_FORMAT_XRGB8888:
        return QImage::Format_RGB32;
    case WL_SHM_FORMAT_ABGR8888:
        return QImage::Format_RGBA8888;
    case WL_SHM_FORMAT_XBGR8888:
        return QImage::Format_RGBX8888;
    default:
        return QImage::Format_Invalid;
    }
}

// Dispatches the connection's events until `done` says so or the time is up.
template<typename Done>
bool dispatchUntil(wl_display *display, Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        const qint64 left = frameTimeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return false;
        }
        if (done()) {
            wl_display_cancel_read(display);
            break;
        }
        wl_display_flush(display);
        pollfd wait{wl_display_get_fd(display), POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return false;
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return false;
    }
    return true;
}

} // namespace

WlrScreencopy::WlrScreencopy(QString display)
    : m_display(display.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : std::move(display))
{
}

bool WlrScreencopy::available()
{
    Connection connection;
    return connection.open(m_display).isEmpty() && connection.screencopy && connection.shm;
}

ScreenAccess WlrScreencopy::access()
{
    // The protocol asks nobody: offered means allowed.
    if (available())
        return ScreenAccess{true};
    return ScreenAccess{false, false, QStringLiteral("the compositor offers no screen copy (zwlr_screencopy_manager_v1)")};
}

ScreenImage WlrScreencopy::grab(QRect global)
{
    Connection connection;
    if (const QString problem = connection.open(m_display); !problem.isEmpty())
        return ScreenImage{{}, problem};
    if (!connection.screencopy || !connection.shm)
        return ScreenImage{{}, QStringLiteral("the compositor offers no screen copy (zwlr_screencopy_manager_v1)")};
    if (!connection.placeOutputs())
        return ScreenImage{{}, QStringLiteral("the compositor does not say where its outputs are (xdg-output)")};
    const Output *shown = nullptr;
    for (const Output &screen : connection.screens) {
        if (screen.logical.contains(global.center())) {
            shown = &screen;
            break;
        }
    }
    if (!shown)
        return ScreenImage{{}, QStringLiteral("no output shows %1x%2 at (%3, %4)")
                                   .arg(global.width()).arg(global.height()).arg(global.x()).arg(global.y())};
    const QRect local = global.intersected(shown->logical).translated(-shown->logical.topLeft());

    Frame frame;
    static const zwlr_screencopy_frame_v1_listener listener = {&Frame::buffer, &Frame::onFlags,  &Frame::onReady,
                                                               &Frame::onFailed, &Frame::damage, &Frame::dmabuf,
                                                               &Frame::bufferDone};
    zwlr_screencopy_frame_v1 *copy = zwlr_screencopy_manager_v1_capture_output_region(
        connection.screencopy, 0, shown->output, local.x(), local.y(), local.width(), local.height());
    zwlr_screencopy_frame_v1_add_listener(copy, &listener, &frame);
    const auto finish = [copy](ScreenImage image) {
        zwlr_screencopy_frame_v1_destroy(copy);
        return image;
    };
    if (!dispatchUntil(connection.display, [&] { return frame.described || frame.failed; }) || frame.failed)
        return finish(ScreenImage{{}, QStringLiteral("the compositor did not describe the screen copy")});
    const QImage::Format format = imageFormat(frame.format);
    if (format == QImage::Format_Invalid || frame.stride < frame.width * 4)
        return finish(ScreenImage{{}, QStringLiteral("the screen copy comes in a pixel format Vireot does not read (%1)")
                                          .arg(frame.format, 8, 16, QLatin1Char('0'))});

    const size_t size = size_t(frame.stride) * frame.height;
    const int memory = ::memfd_create("vireot-screencopy", MFD_CLOEXEC);
    if (memory < 0 || ::ftruncate(memory, off_t(size)) != 0) {
        if (memory >= 0)
            ::close(memory);
        return finish(ScreenImage{{}, QStringLiteral("no memory for the screen copy: %1").arg(qt_error_string(errno))});
    }
    void *pixels = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    if (pixels == MAP_FAILED) {
        ::close(memory);
        return finish(ScreenImage{{}, QStringLiteral("no memory for the screen copy: %1").arg(qt_error_string(errno))});
    }
    wl_shm_pool *pool = wl_shm_create_pool(connection.shm, memory, int32_t(size));
    wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(frame.width), int32_t(frame.height),
                                                  int32_t(frame.stride), frame.format);
    wl_shm_pool_destroy(pool);
    ::close(memory);
    zwlr_screencopy_frame_v1_copy(copy, buffer);
    const bool copied = dispatchUntil(connection.display, [&] { return frame.ready || frame.failed; }) && frame.ready;
    ScreenImage result;
    if (copied) {
        QImage image = QImage(static_cast<const uchar *>(pixels), int(frame.width), int(frame.height),
                              int(frame.stride), format)
                           .copy();
        if (frame.yInverted)
            image = image.mirrored(false, true);
        result.image = std::move(image);
    } else {
        result.errorDescription = QStringLiteral("the compositor did not copy the screen within %1 s")
                                      .arg(frameTimeoutMs / 1000);
    }
    wl_buffer_destroy(buffer);
    ::munmap(pixels, size);
    return finish(result);
}

} // namespace platform::wayland
