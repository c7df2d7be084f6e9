#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GDBusConnection GDBusConnection;

namespace platform::desktop {

// What the desktop portal's permission store says about Vireot taking screenshots without
// asking. Vireot is not sandboxed: the portal files it under the empty application id, the
// entry every unsandboxed application of the session shares.
struct ScreenshotPermission
{
    enum State { Granted, Refused, NotAsked, Unreachable };
    State state = Unreachable;
    QString reason; // for the log: why screenshots are not allowed; empty when Granted
};

// One whole-desktop screenshot, or why there is none.
struct PortalShot
{
    QImage image;
    QString errorDescription; // set when image is null
};

// Screenshots through org.freedesktop.portal.Screenshot, the one way a Wayland desktop lets an
// unprivileged client see the screen. Every call is non-interactive: once the user has allowed
// it the portal answers at once; before that the portal shows its own consent dialog (once; the
// answer is kept in its permission store) and the call waits for the user.
//
// Every call blocks (D-Bus round trips, the shell writing a PNG): use it on one BlockingWorker
// only. The screenshot file the portal hands back is deleted as soon as it is read; one whose
// answer comes after the deadline is deleted as it arrives.
class PortalScreenshot
{
public:
    PortalScreenshot();
    ~PortalScreenshot();
    PortalScreenshot(const PortalScreenshot &) = delete;
    PortalScreenshot &operator=(const PortalScreenshot &) = delete;

    // Looks up the "screenshot" permission in the portal's permission store.
    ScreenshotPermission permission();
    // Takes a screenshot of the whole desktop, waiting at most `deadline` for the portal.
    PortalShot take(std::chrono::milliseconds deadline);

    // Ends a wait in take() at once (any thread); later calls fail at once.
    void cancel();

    struct Request; // one Screenshot call's answer, as the Response signal brings it
    struct Pending; // the requests whose answer has not come, shared with the bus's message thread

private:
    bool connect(QString *error);
    QString portalOwner(QString *error);
    void collectLateAnswers();

    GMainContext *m_context = nullptr;
    GDBusConnection *m_bus = nullptr;
    std::atomic<bool> m_cancelled{false};
    unsigned m_requests = 0;
    // Requests whose deadline passed before their answer: their file is deleted when it comes.
    std::vector<std::shared_ptr<Request>> m_late;
    std::shared_ptr<Pending> m_pending;
    unsigned m_filter = 0;
};

} // namespace platform::desktop
