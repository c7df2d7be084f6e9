#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace platform {

// What the program behind a window is made with, as far as its own process tells: the
// libraries it has mapped. A window's class is the program's to choose (Tk names it after the
// application: gitk's is "Gitk", IDLE's "Idle"), its mapped libraries are not.
enum class ClientToolkit : quint8 {
    Unknown, // not told: the program runs on another machine, or its process could not be read
    Other,   // read, and none of those below (xterm, Alacritty, a statically linked program)
    Gtk,
    Qt,
    Tk,
    Vte,     // a VTE terminal (GNOME Terminal, LXTerminal, ...)
    Emacs,
};

// What the window system tells about the process behind a window, and about this process.
struct ClientProcessFacts
{
    QString clientMachine;     // the host the client says it runs on (WM_CLIENT_MACHINE), empty when it does not say
    QString thisMachine;       // this machine's host name
    qint64 serverPid = -1;     // the client's process id as the X server knows it (X-Resource extension), -1 when not told
    qint64 serverPidOfUs = -1; // this process's id as the X server knows it, -1 when not told
    qint64 ourPid = -1;        // this process's id as it knows itself
    qint64 windowPid = -1;     // the id the window names (_NET_WM_PID): counted in the client's own pid namespace
};

// The process whose /proc entries describe the window's client, or -1 where none can be
// trusted to: a client on another machine (its WM_CLIENT_MACHINE names another host; a
// forwarded client's connection is the forwarder's), or an X server that counts process ids
// differently from this process (it runs elsewhere or in another pid namespace). The server's
// id is preferred to the window's: a program in a pid namespace of its own (Flatpak,
// `unshare --pid`) names an id that means another process here.
qint64 processToRead(const ClientProcessFacts &facts);

// The toolkit from a process's memory map (the text of /proc/PID/maps). An Emacs binary comes
// first (Emacs built with GTK maps GTK too), then VTE (its terminals are GTK programs), then Tk.
// A process with Tk next to GTK or Qt is told apart by the window: GTK and Qt name their
// process on their windows (_NET_WM_PID), Tk does not. Unknown when the map is empty.
ClientToolkit toolkitFromMaps(QByteArrayView maps, bool windowNamesPid);

// Reads /proc/PID/maps; none when it cannot be read (the process is gone or is not ours to see).
using MapsReader = std::function<std::optional<QByteArray>(qint64 pid)>;
std::optional<QByteArray> readProcessMaps(qint64 pid);

// processToRead, its map read through `readMaps`, and toolkitFromMaps.
ClientToolkit toolkitOf(const ClientProcessFacts &facts, const MapsReader &readMaps = readProcessMaps);

} // namespace platform
