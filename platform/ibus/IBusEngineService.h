#pragma once

#include "platform/TextCommitter.h"
#include "platform/KeyEvent.h"
#include "platform/wayland/KeyHandOff.h"
#include "platform/desktop/DesktopKind.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace platform::ibus {

// One Vireot input source: an engine of Vireot's IBus component typing with one keyboard layout.
struct EngineLayout
{
    QString engineName; // "vireot-us"
    QString layout;     // "us"
    QString variant;    // "" or "nodeadkeys"
    QString description; // the layout's own name, where known
};

// Who makes a Vireot engine the daemon's engine: the user, where the desktop lists input sources
// to pick from (GNOME's Settings and top bar, KDE's), or Vireot itself while it watches keys,
// where nothing does (sway and other wlroots compositors, where the toolkits' IBus modules reach
// the daemon).
enum class EngineChoice { User, Vireot };
// Who chooses on a desktop: the user where it lists input sources (GNOME, KDE), Vireot itself
// where none does (sway and other wlroots compositors, and desktops Vireot does not know).
EngineChoice engineChoiceOn(desktop::DesktopKind desktop);

// What the IBus daemon and the focused field told the engine last.
struct FieldState
{
    bool connected = false;        // the daemon answered and the component is registered
    bool settled = false;          // the first attempt to reach the daemon is over, either way
    QString problem;               // why not, when not connected
    QString globalEngine;          // the engine the daemon uses now (the chosen input source)
    bool focused = false;          // a field of some client has the focus with a Vireot engine
    QString engineName;            // the Vireot engine serving it
    QString enginePath;            // that engine's object path on the daemon's bus
    QString client;                // the client the daemon names ("gnome-shell" on GNOME Wayland)
    bool password = false;         // the field asks for a password or PIN
    bool reportsText = false;      // the client tells the engine the text around the cursor
    QString surroundingText;       // the paragraph the cursor is in, as last reported
    int cursor = 0;                // code points before the cursor in surroundingText
    QRect cursorRect;              // the caret in global coordinates, as the client reports it
};

// Vireot served as an IBus engine inside its own process: a thread of its own with its own GLib
// main context holds the daemon connection, the factory and the engines, so every key the
// desktop hands the engine is answered at once, whatever the UI thread is doing. The engine
// never consumes a key: each one goes on to the field, and a copy is delivered on the main
// thread to the installed key handler.
class IBusEngineService
{
public:
    static constexpr const char *componentName = "app.vireot.Vireot.IBus";

    // Starts the thread and connects to the session's IBus daemon (the address comes from the
    // environment or the daemon's address file, as for every IBus client). Never waits for the
    // daemon: state() tells when it is served.
    explicit IBusEngineService(QList<EngineLayout> layouts, QString executable);
    ~IBusEngineService();
    IBusEngineService(const IBusEngineService &) = delete;
    IBusEngineService &operator=(const IBusEngineService &) = delete;

    // A copy of the current state. Any thread; never waits on the daemon.
    FieldState state() const;

    // The keys of the fields the engines serve, and each move of the focus as the daemon tells
    // the engine, on the main thread. Every move of the focus, and every reset of the field (a
    // click in it), makes a new field (see KeyHandOff::typingField).
    wayland::KeyHandOff &keys() { return m_keys; }

    // Replaces the request before the cursor in the focused field's reported text with the
    // reply (see TextCommitter), when the focused field is still `field` (from keys().typingField());
    // else nothing is changed. The outcome is handed to `done` on the main thread.
    void replaceFieldText(QString reply, QString keyword, QString request, int erase, quint64 field,
                          std::function<void(CommitResult)> done);

    // Makes the first Vireot engine the daemon's global engine (asynchronously); for tests and
    // the demo, where nobody picks the input source by hand.
    void selectEngine();

    // Where Vireot chooses its engine itself (EngineChoice::Vireot): takeGlobalEngine() remembers
    // the engine the daemon uses (the plain layout engine when that is a Vireot one or none) and
    // makes a Vireot engine the daemon's; giveBackGlobalEngine() puts the remembered one back, but
    // only while the daemon still uses a Vireot engine: an engine the user chose meanwhile stays.
    // Both ask the daemon asynchronously (its synchronous call would wait on this very engine).
    // As the service ends (at most a second more), the daemon is left using the engine in use
    // before, or the one the user chose meanwhile, which it would drop with Vireot's connection.
    void takeGlobalEngine();
    void giveBackGlobalEngine();

    // Blocks until the daemon connection is set up or has failed, at most `milliseconds`; for
    // tests and command-line tools, never for the UI thread.
    bool waitUntilConnected(int milliseconds) const;

    struct Engine; // the GLib side, on the service's thread only

private:
    void run();
    void post(std::function<void()> work); // runs work on the service's thread

    QList<EngineLayout> m_layouts;
    QString m_executable;
    GMainContext *m_context = nullptr;
    GMainLoop *m_loop = nullptr;
    std::unique_ptr<Engine> m_engine;
    std::thread m_thread;
    wayland::KeyHandOff m_keys;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_connectedChanged;
    bool m_settled = false;
    FieldState m_state;
};

} // namespace platform::ibus
