#pragma once

#include "platform/KeyEvent.h"
#include "platform/wayland/KeyHandOff.h"
#include "platform/TextCommitter.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::waylandim {

// What the compositor and the focused field told the input method last.
struct FieldState
{
    bool connected = false;   // the compositor offers the input method interface and it is bound
    bool settled = false;     // connecting has ended, bound or not
    QString problem;          // why not, when not connected
    bool active = false;      // a text field has the focus and the compositor activated Vireot for it
    bool password = false;    // the field asks for a password or PIN (or hides what is typed)
    bool reportsText = false; // the field tells the input method the text around the cursor
    QString surroundingText;  // the paragraph the cursor is in, as last reported
    int cursor = 0;           // code points before the cursor in surroundingText
};

// Vireot served as the compositor's own input method (zwp_input_method_v1, which KWin offers
// the input method it starts): a thread of its own holds the Wayland connection the compositor
// handed over, so every key is passed on at once, whatever the UI thread is doing. While a
// field is active the input method grabs its keyboard and forwards each key and modifier change
// to the field unchanged as it comes (it never holds nor consumes one); a copy, translated, is
// delivered on the main thread to the installed key handler. The keys of a password field are
// forwarded and never looked at.
class InputMethodService
{
public:
    // Takes `socket` (the compositor's connection, see CompositorConnection.h; -1 for none) and
    // starts the thread. Never waits for the compositor: state() tells when it is served.
    explicit InputMethodService(int socket);
    ~InputMethodService();
    InputMethodService(const InputMethodService &) = delete;
    InputMethodService &operator=(const InputMethodService &) = delete;

    // A copy of the current state. Any thread; never waits on the compositor.
    FieldState state() const;

    // The keys of the active field, and each move of the focus, on the main thread. Every
    // activation, deactivation and reset of a field (a click in it) makes a new field (see
    // KeyHandOff::typingField).
    wayland::KeyHandOff &keys() { return m_keys; }

    // Replaces the request before the cursor in the active field's reported text with the reply
    // (see TextCommitter), when the active field is still `field` (from keys().typingField()); else
    // nothing is changed. The outcome is handed to `done` on the main thread.
    void replaceFieldText(QString reply, QString keyword, QString request, int erase, quint64 field,
                          std::function<void(CommitResult)> done);

    // Blocks until the input method interface is bound or binding has failed, at most
    // `milliseconds`; for tests and command-line tools, never for the UI thread.
    bool waitUntilConnected(int milliseconds) const;

    struct Client; // the Wayland side, on the service's thread only

private:
    void run();
    void post(std::function<void()> work); // runs work on the service's thread

    std::unique_ptr<Client> m_client;
    std::thread m_thread;
    int m_wake = -1; // an eventfd that wakes the service's thread for posted work
    wayland::KeyHandOff m_keys;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_connectedChanged;
    bool m_settled = false;
    bool m_quit = false;
    std::vector<std::function<void()>> m_posted;
    FieldState m_state;
};

} // namespace platform::waylandim
