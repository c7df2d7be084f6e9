#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <optional>

// A small top-level window of our own with the WM_CLASS, title and process id a test chooses,
// on its own connection to the test's X server.
class TestWindow
{
public:
    struct Properties
    {
        QByteArray instance;
        QByteArray windowClass;
        std::optional<QString> netWmName;   // _NET_WM_NAME, UTF-8
        std::optional<QByteArray> wmName;   // WM_NAME bytes, of type wmNameType
        QByteArray wmNameType = "STRING";   // STRING, UTF8_STRING or COMPOUND_TEXT
        std::optional<QByteArray> gtkApplicationId;
        qint64 pid = 0;                     // _NET_WM_PID; none when 0
    };

    explicit TestWindow(const Properties &properties);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    xcb_window_t id() const { return m_window; }

    // Asks the window manager to make a window active, as a pager or task bar does.
    static void activate(xcb_window_t window);
    // Writes _NET_ACTIVE_WINDOW on the root window directly, bypassing the window manager.
    static void overwriteActiveWindowProperty(xcb_window_t window);
    // Sets or (with an empty value) removes a string property of the root window.
    static void setRootProperty(const QByteArray &name, const QByteArray &value);

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
};
