#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform {

// The application the user is working in: the owner of the active window.
struct FrontmostApplication
{
    std::optional<QString> appId; // reverse-DNS id where one is known
    std::optional<QString> localizedName;
    qint64 processIdentifier = -1; // -1 when the window does not say
};

// The title of the focused window. `text` is absent when the window has a title that is not
// readable text.
struct WindowTitle
{
    std::optional<QString> text;
};

// What the window system tells about the frontmost application and its focused window. Each
// call asks afresh and blocks until the window system answers or a short budget runs out, so it
// is never called on the UI thread: the application calls it on BlockingWorker::windowSystem()
// (see BlockingWorker.h). Implementations need not be thread-safe.
class WindowInfo
{
public:
    virtual ~WindowInfo() = default;

    // None when no application is active.
    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
    // None when there is no focused window or its title cannot be read.
    virtual std::optional<WindowTitle> focusedWindowTitle() = 0;
    // The address of the page the frontmost browser with this app id shows; none
    // where the browser does not tell it (or is not in front).
    virtual std::optional<QString> browserAddress(const QString &appId) = 0;
};

} // namespace platform
