#include "platform/ClientToolkit.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// WM_CLIENT_MACHINE holds what the client's gethostname() said, short or fully qualified.
bool sameMachine(const QString &a, const QString &b)
{
    if (a.compare(b, Qt::CaseInsensitive) == 0 || a.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    if (a.contains(u'.') == b.contains(u'.'))
        return false;
    return a.section(u'.', 0, 0).compare(b.section(u'.', 0, 0), Qt::CaseInsensitive) == 0;
}

struct Mapped
{
    bool emacs = false;
    bool vte = false;
    bool tk = false;
    bool gtk = false;
    bool qt = false;
    bool any = false;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What follows `prefix` in `name`, or nothing when `name` does not start with it.
std::optional<QByteArrayView> after(QByteArrayView name, QByteArrayView prefix)
{
    if (!name.startsWith(prefix))
        return std::nullopt;
    return name.sliced(prefix.size());
}

QByteArrayView skipDigits(QByteArrayView rest, bool dotsToo = false)
{
    while (!rest.isEmpty() && (isDigit(rest.front()) || (dotsToo && rest.front() == '.')))
        rest = rest.sliced(1);
    return rest;
}

// libtk8.6.so, libtk8.5.so; Tk 9 names its library after Tcl's major version: libtcl9tk9.0.so.
bool isTkLibrary(QByteArrayView name)
{
    std::optional<QByteArrayView> rest = after(name, "libtk");
    if (!rest) {
        const auto tcl = after(name, "libtcl");
        if (!tcl || tcl->isEmpty() || !isDigit(tcl->front()))
            return false;
        rest = after(skipDigits(*tcl), "tk");
    }
    if (!rest)
        return false;
    const QByteArrayView tail = skipDigits(*rest, true); // "8.6." before "so"
    return tail.size() < rest->size() && tail.startsWith("so");
}

// libvte-2.91.so.0, libvte-2.91-gtk4.so.0, libvte.so.9
bool isVteLibrary(QByteArrayView name)
{
    const auto rest = after(name, "libvte");
    return rest && !rest->isEmpty() && (rest->front() == '-' || rest->front() == '.' || isDigit(rest->front()));
}

// libgtk-3.so.0, libgtk-4.so.1, libgtk-x11-2.0.so.0
bool isGtkLibrary(QByteArrayView name)
{
    auto rest = after(name, "libgtk-");
    if (rest && rest->startsWith("x11-"))
        rest = rest->sliced(4);
    return rest && !rest->isEmpty() && isDigit(rest->front());
}

// libQt6Gui.so.6, libQt5Gui.so.5, libQtGui.so.4
bool isQtLibrary(QByteArrayView name)
{
    const auto rest = after(name, "libQt");
    return rest && skipDigits(*rest).startsWith("Gui.so");
}

// emacs, emacs-gtk, emacs-nox, emacs-lucid, emacs-29.1, emacs29
bool isEmacsBinary(QByteArrayView name)
{
    const auto rest = after(name, "emacs");
    return rest && (rest->isEmpty() || rest->front() == '-' || rest->front() == '.' || isDigit(rest->front()));
}

void note(Mapped &mapped, QByteArrayView line)
{
    // address perms offset dev inode [path]; the path may hold spaces.
    int field = 0;
    qsizetype i = 0;
    QByteArrayView perms;
    while (field < 5 && i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (field == 1)
            perms = line.sliced(start, i - start);
        ++field;
    }
    if (field < 5)
        return;
    mapped.any = true;
    while (i < line.size() && line[i] == ' ')
        ++i;
    QByteArrayView path = line.sliced(i);
    if (path.endsWith(" (deleted)"))
        path.chop(10);
    if (!path.startsWith('/'))
        return;
    const QByteArrayView name = path.sliced(path.lastIndexOf('/') + 1);
    mapped.tk = mapped.tk || isTkLibrary(name);
    mapped.vte = mapped.vte || isVteLibrary(name);
    mapped.gtk = mapped.gtk || isGtkLibrary(name);
    mapped.qt = mapped.qt || isQtLibrary(name);
    // The program's own code, not a file it only reads (emacs-gtk.pdmp).
    mapped.emacs = mapped.emacs || (perms.size() > 2 && perms[2] == 'x' && isEmacsBinary(name));
}

} // namespace

qint64 processToRead(const ClientProcessFacts &facts)
{
    const bool namesMachine = !facts.clientMachine.isEmpty();
    if (namesMachine && !sameMachine(facts.clientMachine, facts.thisMachine))
        return -1;
    if (facts.serverPidOfUs > 0) {
        if (facts.serverPidOfUs != facts.ourPid)
            return -1;
        if (facts.serverPid > 0)
            return facts.serverPid;
    }
    // Without the server's word (no X-Resource extension, or a client connected over TCP), the
    // window's own id, which means something only together with the machine it names.
    if (namesMachine && facts.windowPid > 0)
        return facts.windowPid;
    return -1;
}

ClientToolkit toolkitFromMaps(QByteArrayView maps, bool windowNamesPid)
{
    Mapped mapped;
    qsizetype start = 0;
    while (start < maps.size()) {
        qsizetype end = maps.indexOf('\n', start);
        if (end < 0)
            end = maps.size();
        note(mapped, maps.sliced(start, end - start));
        start = end + 1;
    }
    if (!mapped.any)
        return ClientToolkit::Unknown;
    if (mapped.emacs)
        return ClientToolkit::Emacs;
    if (mapped.vte)
        return ClientToolkit::Vte;
    if (mapped.tk && (!(mapped.gtk || mapped.qt) || !windowNamesPid))
        return ClientToolkit::Tk;
    if (mapped.qt)
        return ClientToolkit::Qt; // Qt with GTK is Qt drawing with the GTK theme
    if (mapped.gtk)
        return ClientToolkit::Gtk;
    return ClientToolkit::Other;
}

std::optional<QByteArray> readProcessMaps(qint64 pid)
{
    // Firefox's or Chrome's map is a few hundred kilobytes; nothing needs more than this.
    constexpr qsizetype limit = 16 * 1024 * 1024;
    if (pid <= 0)
        return std::nullopt;
    const int fd = ::open(QByteArray("/proc/" + QByteArray::number(pid) + "/maps").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray maps;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt; // EACCES here when the process is not ours to see
        }
        if (n == 0 || maps.size() + n > limit)
            break;
        maps.append(buffer, n);
    }
    ::close(fd);
    return maps;
}

ClientToolkit toolkitOf(const ClientProcessFacts &facts, const MapsReader &readMaps)
{
    const qint64 pid = processToRead(facts);
    if (pid <= 0)
        return ClientToolkit::Unknown;
    const std::optional<QByteArray> maps = readMaps(pid);
    if (!maps)
        return ClientToolkit::Unknown;
    return toolkitFromMaps(*maps, facts.windowPid > 0);
}

} // namespace platform
