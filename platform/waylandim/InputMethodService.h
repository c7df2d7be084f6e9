#pragma once

#include "platform/KeyEvent.h"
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

    // Keys go to this handler on the main thread from now on; an empty handler stops them.
    void setKeyHandler(std::function<void(const KeyEvent &)> handler);
    // Called on the main thread each time the focus moves to a field or away from one, queued
    // ahead of the keys typed after the move. Set once, before any field can have the focus.
    void setFocusHandler(std::function<void()> handler);

    // The field the last key that typed text was typed in (main thread); every activation,
    // deactivation and reset of a field (a click in it) makes a new field.
    quint64 typingField() const;

    // Replaces the request before the cursor in the active field's reported text with the reply
    // (see TextCommitter), when the active field is still `field` (from typingField()); else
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
    void deliver(const KeyEvent &event, quint64 field); // service thread: hands a key to the main thread
    void focusMoved();                                 // service thread: tells the main thread

    std::unique_ptr<Client> m_client;
    std::thread m_thread;
    int m_wake = -1; // an eventfd that wakes the service's thread for posted work
    QObject m_mainThread; // queued calls to the main thread are delivered through it

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_connectedChanged;
    bool m_settled = false;
    bool m_quit = false;
    std::vector<std::function<void()>> m_posted;
    FieldState m_state;
    std::shared_ptr<std::function<void(const KeyEvent &)>> m_handler;
    std::shared_ptr<std::function<void()>> m_focusHandler;
    quint64 m_typingField = 0; // main thread
};

} // namespace platform::waylandim
