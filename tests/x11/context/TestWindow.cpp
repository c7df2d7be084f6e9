#include "TestWindow.h"

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

void setProperty(xcb_connection_t *c, xcb_window_t window, const QByteArray &name, xcb_atom_t type, int format,
                 const void *data, uint32_t count)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, name), type, uint8_t(format), count, data);
}

// Runs one change on a short-lived connection and waits until the server has done it.
template<class F>
void withConnection(F change)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    change(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

} // namespace

TestWindow::TestWindow(const Properties &p)
{
    m_connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 40, 40, 240, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);

    const QByteArray wmClass = p.instance + '\0' + p.windowClass + '\0';
    setProperty(m_connection, m_window, "WM_CLASS", XCB_ATOM_STRING, 8, wmClass.constData(), uint32_t(wmClass.size()));
    const xcb_atom_t utf8 = atom(m_connection, "UTF8_STRING");
    if (p.netWmName) {
        const QByteArray bytes = p.netWmName->toUtf8();
        setProperty(m_connection, m_window, "_NET_WM_NAME", utf8, 8, bytes.constData(), uint32_t(bytes.size()));
    }
    if (p.wmName) {
        setProperty(m_connection, m_window, "WM_NAME", atom(m_connection, p.wmNameType), 8, p.wmName->constData(),
                    uint32_t(p.wmName->size()));
    }
    if (p.gtkApplicationId) {
        setProperty(m_connection, m_window, "_GTK_APPLICATION_ID", utf8, 8, p.gtkApplicationId->constData(),
                    uint32_t(p.gtkApplicationId->size()));
    }
    if (p.pid > 0) {
        const uint32_t pid = uint32_t(p.pid);
        setProperty(m_connection, m_window, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, &pid, 1);
    }
    xcb_map_window(m_connection, m_window);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

TestWindow::~TestWindow()
{
    xcb_destroy_window(m_connection, m_window);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    xcb_disconnect(m_connection);
}

void TestWindow::activate(xcb_window_t window)
{
    withConnection([window](xcb_connection_t *c) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(c, "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2; // source: a pager, which the window manager always obeys
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, rootOf(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    });
}

void TestWindow::overwriteActiveWindowProperty(xcb_window_t window)
{
    withConnection([window](xcb_connection_t *c) {
        setProperty(c, rootOf(c), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, 32, &window, 1);
    });
}

void TestWindow::setRootProperty(const QByteArray &name, const QByteArray &value)
{
    withConnection([&](xcb_connection_t *c) {
        if (value.isEmpty())
            xcb_delete_property(c, rootOf(c), atom(c, name));
        else
            setProperty(c, rootOf(c), name, XCB_ATOM_STRING, 8, value.constData(), uint32_t(value.size()));
    });
}
