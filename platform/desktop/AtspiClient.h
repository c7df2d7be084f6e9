#pragma once

#include "platform/Deadline.h"
#include "platform/FocusedText.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;

namespace platform::desktop {

// An object on the accessibility bus: the unique bus name of the application that serves it,
// and its path there.
struct AccessibleObject
{
    QByteArray busName;
    QByteArray path;
    bool isValid() const { return !busName.isEmpty() && !path.isEmpty(); }
    friend bool operator==(const AccessibleObject &, const AccessibleObject &) = default;
};

// Reads the address of the page a browser shows from its accessibility tree, speaking the
// AT-SPI D-Bus protocol with GDBus: every call carries the time left before the caller's
// deadline, so an unresponsive browser or bus costs at most that long, and nothing here ever
// waits without limit or installs process-wide listeners.
class AtspiClient
{
public:
    // The accessibility bus address the display server advertises (X11: the AT_SPI_BUS root
    // window property), asked for only when the environment names none. Passed in by the backend
    // that knows its display; one that has none answers nothing.
    using DisplayBusAddress = std::function<std::optional<QString>(Deadline)>;

    explicit AtspiClient(DisplayBusAddress displayBusAddress);
    ~AtspiClient();
    AtspiClient(const AtspiClient &) = delete;
    AtspiClient &operator=(const AtspiClient &) = delete;

    // Chrome and Edge: the browsers whose address is read. Both are Chromium browsers and
    // expose the address as the document attribute "URI".
    static bool readsAddressOf(const QString &appId);

    // The address of the showing document in the application with this process id, looking in
    // its active window (or the one titled `windowTitle`). Absent when the application is not
    // on the accessibility bus, exposes no document, or does not answer before the deadline.
    std::optional<QString> documentAddress(qint64 pid, const QString &windowTitle, Deadline deadline);

    // Selects the request where the object's text (its AT-SPI Text interface) holds it just
    // before the caret, through the same interface (see FocusedText::selectRequest). Offsets
    // are counted in the unit the object's toolkit counts in (GTK: code points, Qt: UTF-16
    // units), told apart by the length of the text it gives for a range. NoText when the
    // object has no Text interface or no bus is reachable; Unanswered when the object does not
    // answer before the deadline.
    RequestSelection selectRequest(const AccessibleObject &object, const QString &request, Deadline deadline);

private:
    GDBusConnection *bus(Deadline deadline);
    std::optional<QString> busAddress(Deadline deadline);

    DisplayBusAddress m_displayBusAddress;
    GDBusConnection *m_bus = nullptr;
};

// The accessibility bus's address: from AT_SPI_BUS_ADDRESS, else as the display server
// advertises it, else as the session's bus launcher tells it. None when there is no bus (or no answer
// before the deadline).
std::optional<QString> accessibilityBusAddress(const AtspiClient::DisplayBusAddress &displayBusAddress,
                                               Deadline deadline);
// A connection to the bus at the address; null when it cannot be made before the deadline. The
// caller owns the reference. The wait runs `context` (the calling thread's own, which the
// connection then reports its closing to) or, when null, a private one, so that no caller's
// main loop is entered.
GDBusConnection *connectToBus(const QByteArray &address, Deadline deadline, GMainContext *context = nullptr);

// Runs the calling thread's own context until `ms` have passed or `stopping` is set (and the
// context woken): the pause between two tries to reach the bus.
void runContextFor(GMainContext *context, unsigned ms, const std::atomic<bool> &stopping);

// What the accessibility bus knows of the window the user has in front.
struct ActiveWindowFocus
{
    // An application on the bus owns the process `pid` (where known) or has an active window.
    bool onBus = false;
    // Whether the focused object in the active window is a password field; absent when no
    // focused object was found there.
    std::optional<bool> passwordField;
    AccessibleObject focused; // that focused object, where one was found
};
// Asks every application on the bus; absent when the bus does not answer before the deadline.
std::optional<ActiveWindowFocus> activeWindowFocus(GDBusConnection *bus, qint64 pid, Deadline deadline);

} // namespace platform::desktop
