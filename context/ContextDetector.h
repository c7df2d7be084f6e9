#pragma once

#include "context/AppContext.h"
#include "log/EventLogger.h"
#include "platform/WindowInfo.h"

#include <QPointer>
#include <QString>

#include <functional>

#include <memory>
#include <optional>

namespace platform {
struct Services;
}

namespace context {

// Works out what the user is typing into for smart mode: classifies the frontmost application
// and, in a browser, names the site from the page address or the window title. Runs on the
// caller's thread and asks the window system afresh on every call, blocking while it does (each
// query is bounded in time): the engine runs it on BlockingWorker::windowSystem(), never on the
// UI thread. Logs through the optional logger (EventLogger::log is thread-safe), silent without one.
class ContextDetector
{
public:
    explicit ContextDetector(const platform::Services &services, EventLogger *logger = nullptr);
    explicit ContextDetector(std::shared_ptr<platform::WindowInfo> windows, EventLogger *logger = nullptr);

    // Where the lines go instead of a logger: a job on a worker thread collects them and the
    // main thread replays them into the view's log, which may be gone by then.
    using LogSink = std::function<void(const QString &, EventLogger::EventType)>;

    void setLogger(EventLogger *logger) { m_logger = logger; }
    void setLogSink(LogSink sink) { m_sink = std::move(sink); }
    EventLogger *logger() const { return m_logger; }

    AppContext getSmartContext();

    // The platform name for the frontmost browser with this app id: from the page
    // address where the browser tells it, else from the focused window's title, else "web".
    QString getSimplePlatformType(const QString &appId);
    // The page address, only for the browsers that can report one; absent otherwise.
    std::optional<QString> getQuickURL(const QString &appId);
    // The title of the frontmost application's focused window.
    std::optional<QString> getActiveWindowTitle();

    // The address and title rules, logging the matched rule's message.
    QString detectPlatformFromURL(const QString &url);
    QString detectPlatformFromWindowTitle(const QString &title);

private:
    void log(const QString &message, EventLogger::EventType type = EventLogger::EventType::Info);

    std::shared_ptr<platform::WindowInfo> m_windows;
    QPointer<EventLogger> m_logger;
    LogSink m_sink;
};

} // namespace context
