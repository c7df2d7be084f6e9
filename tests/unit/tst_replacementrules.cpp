// Which way a reply takes the place of the typed text, by the window's WM_CLASS and by what the
// window's process is.
#include "context/ReplacementRules.h"
#include "platform/ClientToolkit.h"
#include "platform/KeyEvent.h"

#include <QtTest>

using platform::ReplacementMethod;
using MapsByPid = QHash<qint64, QByteArray>;

// Q_DECLARE_METATYPE lets QTest::addColumn and QFETCH carry these two types as data columns;
// ClientProcessFacts travels whole in each row of methodForProcess_data.
Q_DECLARE_METATYPE(platform::ReplacementMethod)
Q_DECLARE_METATYPE(platform::ClientProcessFacts)

namespace {

// A /proc/PID/maps text: each file mapped once, executable, after an anonymous mapping.
QByteArray maps(const QStringList &files)
{
    // The leading stack line has no file path, only a bracketed name and an rw-p mode, so every
    // table built here makes the reader skip a non-file line before the first library.
    QByteArray text = "7ffd4c1e2000-7ffd4c203000 rw-p 00000000 00:00 0                          [stack]\n";
    // Each file gets the next 0x1000-byte span from here, so the ranges ascend and never overlap;
    // the values only have to be shaped like real maps lines.
    qint64 address = 0x7f1c2a000000;
    for (const QString &file : files) {
        // Start and end are printed in lowercase hex without a prefix, as the kernel writes them.
        // Offset, device and inode are the same on every line, so only the trailing path tells the
        // files apart, and any suffix in it, such as " (deleted)", stays part of the path.
        text += QByteArray::number(address, 16) + '-' + QByteArray::number(address + 0x1000, 16)
                + " r-xp 00000000 fe:00 4711                       " + file.toUtf8() + '\n';
        address += 0x1000;
    }
    return text;
}

// A client on this machine ("desk"), as the X server names it; this process is 100 to both.
platform::ClientProcessFacts local(qint64 serverPid, qint64 windowPid = -1, const QString &machine = u"desk"_qs)
{
    // serverPidOfUs equals ourPid (both 100): the X server counts this process's id the way this
    // process does. The rows that change serverPidOfUs test what happens when that no longer
    // holds. A windowPid of -1 means the window names no pid.
    return {.clientMachine = machine, .thisMachine = u"desk"_qs, .serverPid = serverPid, .serverPidOfUs = 100,
            .ourPid = 100, .windowPid = windowPid};
}

} // namespace

class TestReplacementRules : public QObject
{
    Q_OBJECT

private slots:
    // These rows give no toolkit, so class and instance alone decide; anything not matched, an
    // empty class included, falls to SelectAllAndPaste.
    void methodFor_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("windowInstance");
        QTest::addColumn<bool>("inputMethod");
        QTest::addColumn<ReplacementMethod>("method");

        const auto field = ReplacementMethod::SelectAllAndPaste;
        const auto terminal = ReplacementMethod::TerminalPaste;
        const auto primary = ReplacementMethod::TerminalPastePrimary;
        QTest::newRow("GTK application") << u"Gnome-text-editor"_qs << u"gnome-text-editor"_qs << false << field;
        QTest::newRow("Qt application") << u"kate"_qs << u"kate"_qs << false << field;
        QTest::newRow("browser") << u"firefox"_qs << u"Navigator"_qs << false << field;
        QTest::newRow("Electron") << u"Slack"_qs << u"slack"_qs << false << field;
        QTest::newRow("unknown window") << QString() << QString() << false << field;
        // These classes get TerminalPastePrimary rather than TerminalPaste; steps() shows the
        // difference is the Shift+Insert key and primaryToo.
        QTest::newRow("xterm") << u"XTerm"_qs << u"xterm"_qs << false << primary;
        QTest::newRow("URxvt") << u"URxvt"_qs << u"urxvt"_qs << false << primary;
        // Class and instance differ here and the row still resolves to a terminal.
        QTest::newRow("GNOME Terminal") << u"Gnome-terminal"_qs << u"gnome-terminal-server"_qs << false << terminal;
        QTest::newRow("Konsole") << u"konsole"_qs << u"konsole"_qs << false << terminal;
        QTest::newRow("xfce4-terminal") << u"Xfce4-terminal"_qs << u"xfce4-terminal"_qs << false << terminal;
        QTest::newRow("LXTerminal") << u"Lxterminal"_qs << u"lxterminal"_qs << false << terminal;
        QTest::newRow("Tilix") << u"Tilix"_qs << u"tilix"_qs << false << terminal;
        QTest::newRow("Terminator") << u"Terminator"_qs << u"terminator"_qs << false << terminal;
        QTest::newRow("Alacritty") << u"Alacritty"_qs << u"Alacritty"_qs << false << terminal;
        QTest::newRow("kitty") << u"kitty"_qs << u"kitty"_qs << false << terminal;
        QTest::newRow("WezTerm") << u"org.wezfurlong.wezterm"_qs << u"org.wezfurlong.wezterm"_qs << false << terminal;
        QTest::newRow("st") << u"st-256color"_qs << u"st-256color"_qs << false << terminal;
        // The class "St" matches nothing, so this row passes only if the instance is tried as
        // well.
        QTest::newRow("st known by its instance only") << u"St"_qs << u"st"_qs << false << terminal;
        // A window whose class is Tk gets TkPaste, whatever its instance says.
        QTest::newRow("Tk (tkinter)") << u"Tk"_qs << u"tk_entry"_qs << false << ReplacementMethod::TkPaste;
        QTest::newRow("Tk (wish)") << u"Wish"_qs << u"wish"_qs << false << ReplacementMethod::TkPaste;
        QTest::newRow("Emacs") << u"Emacs"_qs << u"emacs"_qs << false << ReplacementMethod::EmacsYank;
        // The class contains "terminal" yet expects SelectAllAndPaste, so names must match whole
        // and never as substrings.
        QTest::newRow("a word inside a class is no match") << u"Xterminal-notes"_qs << u"notes"_qs << false << field;
        // inputMethod set overrides even a class that would otherwise give TerminalPastePrimary.
        QTest::newRow("an input method comes first") << u"XTerm"_qs << u"xterm"_qs << true
                                                     << ReplacementMethod::InputMethodCommit;
    }
    void methodFor()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, windowInstance);
        QFETCH(bool, inputMethod);
        QFETCH(ReplacementMethod, method);
        // The brace list sets only class, instance and inputMethod; the toolkit is left at its
        // default, so no process facts take part.
        QCOMPARE(context::replacementMethodFor({windowClass, windowInstance, inputMethod}), method);
    }

    // The process behind the window, where it can be read, decides over its class; where it
    // cannot (another machine, not ours to see, no trustworthy id) the class decides as before.
    void methodForProcess_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("windowInstance");
        QTest::addColumn<platform::ClientProcessFacts>("facts");
        QTest::addColumn<MapsByPid>("readable"); // the maps this process can read, by pid
        QTest::addColumn<bool>("inputMethod");
        QTest::addColumn<ReplacementMethod>("method");

        const auto field = ReplacementMethod::SelectAllAndPaste;
        const auto tkPaste = ReplacementMethod::TkPaste;
        const auto terminal = ReplacementMethod::TerminalPaste;
        const QString lib = u"/usr/lib/x86_64-linux-gnu/"_qs;
        const QString python = u"/usr/bin/python3.11"_qs;
        // A tkinter process: the interpreter binary, the _tkinter module, libtk and libtcl, and
        // libX11.
        const QByteArray tk = maps({python, u"/usr/lib/python3.11/lib-dynload/_tkinter.cpython-311-x86_64-linux-gnu.so"_qs,
                                    lib + u"libtk8.6.so"_qs, lib + u"libtcl8.6.so"_qs, lib + u"libX11.so.6.4.0"_qs});
        // One combined library with both tcl9 and tk9 in its name; the "Tk 9 library" row expects
        // it to count as Tk.
        const QByteArray tk9 = maps({u"/usr/local/bin/myapp"_qs, u"/usr/local/lib/libtcl9tk9.0.so"_qs});
        const QByteArray gtk = maps({python, lib + u"libgtk-3.so.0.2406.32"_qs, lib + u"libgdk-3.so.0"_qs});
        const QByteArray qt = maps({u"/usr/bin/kate"_qs, lib + u"libQt6Widgets.so.6.4.2"_qs, lib + u"libQt6Gui.so.6.4.2"_qs,
                                    lib + u"libQt6Core.so.6.4.2"_qs});
        // Both toolkits in one process; the GTK path ends in " (deleted)", the form maps shows for
        // a file replaced on disk since it was mapped.
        const QByteArray tkAndGtk = maps({python, lib + u"libtk8.6.so"_qs, lib + u"libgtk-3.so.0 (deleted)"_qs});
        const QByteArray vte = maps({u"/usr/bin/myterm"_qs, lib + u"libvte-2.91.so.0.7000.3"_qs, lib + u"libgtk-3.so.0"_qs});
        const QByteArray emacs = maps({u"/usr/bin/emacs-gtk"_qs, lib + u"libgtk-3.so.0"_qs});
        // No toolkit library at all, only X11 and Xaw.
        const QByteArray plain = maps({u"/usr/bin/xterm"_qs, lib + u"libXaw7.so.7"_qs, lib + u"libX11.so.6"_qs});

        // Tk names the window class after the application.
        QTest::newRow("Tk program with a class of its own (gitk)") << u"Gitk"_qs << u"gitk"_qs << local(2001)
                                                                   << MapsByPid{{2001, tk}} << false << tkPaste;
        QTest::newRow("Tk 9 library") << u"Myapp"_qs << u"myapp"_qs << local(2002) << MapsByPid{{2002, tk9}} << false
                                      << tkPaste;
        // libtkrzw begins with libtk but expects SelectAllAndPaste, so a library does not count as
        // Tk by that prefix alone.
        QTest::newRow("a library named only like Tk's") << u"Gitk"_qs << u"gitk"_qs << local(2002)
                                                        << MapsByPid{{2002, maps({u"/usr/bin/gitk"_qs, lib + u"libtkrzw.so.1"_qs})}}
                                                        << false << field;
        // The process is GTK yet the class says Tk: the process wins and the row expects
        // SelectAllAndPaste.
        QTest::newRow("GTK program whose class is Tk") << u"Tk"_qs << u"tk"_qs << local(2003, 2003)
                                                       << MapsByPid{{2003, gtk}} << false << field;
        QTest::newRow("Qt program whose class is Wish") << u"Wish"_qs << u"wish"_qs << local(2004, 2004)
                                                        << MapsByPid{{2004, qt}} << false << field;
        // The maps list only the binary and no toolkit library, so nothing is known of the process
        // and the Tk class decides.
        QTest::newRow("wish linked into its binary: its class still counts")
            << u"Wish"_qs << u"wish"_qs << local(2005) << MapsByPid{{2005, maps({u"/usr/bin/tclkit"_qs})}} << false
            << tkPaste;
        // Tk does not set _NET_WM_PID on its windows, GTK and Qt do.
        QTest::newRow("Tk and GTK in one process, Tk's window") << u"Myapp"_qs << u"myapp"_qs << local(2006)
                                                                << MapsByPid{{2006, tkAndGtk}} << false << tkPaste;
        // Same maps as the row above; only windowPid differs, set to 2006 here, so a window that
        // names its pid is taken to be GTK's and not Tk's.
        QTest::newRow("Tk and GTK in one process, GTK's window") << u"Myapp"_qs << u"myapp"_qs << local(2006, 2006)
                                                                 << MapsByPid{{2006, tkAndGtk}} << false << field;
        QTest::newRow("VTE terminal with a class of its own") << u"Myterm"_qs << u"myterm"_qs << local(2007, 2007)
                                                              << MapsByPid{{2007, vte}} << false << terminal;
        // Same VTE maps as the row above and windowPid set in both; only class and instance
        // differ, so a VTE library alone does not make a window a terminal.
        QTest::newRow("editor with a VTE terminal panel") << u"Geany"_qs << u"geany"_qs << local(2008, 2008)
                                                          << MapsByPid{{2008, vte}} << false << field;
        // Qt in the process does not override a terminal class, unlike the Qt row above, where Qt
        // overrode a Tk class.
        QTest::newRow("Qt terminal, known by its class") << u"konsole"_qs << u"konsole"_qs << local(2009, 2009)
                                                         << MapsByPid{{2009, qt}} << false << terminal;
        QTest::newRow("terminal without a toolkit, known by its class")
            << u"XTerm"_qs << u"xterm"_qs << local(2010) << MapsByPid{{2010, plain}} << false
            << ReplacementMethod::TerminalPastePrimary;
        // Here the executable's name, not the class, yields EmacsYank, though the process also
        // maps GTK.
        QTest::newRow("Emacs binary under another class") << u"Notes"_qs << u"notes"_qs << local(2011, 2011)
                                                           << MapsByPid{{2011, emacs}} << false
                                                           << ReplacementMethod::EmacsYank;
        // The reverse case: an executable named otherwise, with GTK, and the class alone yields
        // EmacsYank, so GTK does not override that class.
        QTest::newRow("Emacs binary of another name: a GTK program that is Emacs by its class")
            << u"Emacs"_qs << u"emacs"_qs << local(2012, 2012)
            << MapsByPid{{2012, maps({u"/opt/editor/bin/editor"_qs, lib + u"libgtk-3.so.0"_qs})}} << false
            << ReplacementMethod::EmacsYank;
        // The client machine differs from thisMachine, so neither the server's pid nor the
        // window's is read, though both maps hold Tk, and the class decides.
        QTest::newRow("another machine's client: its ids mean nothing here")
            << u"Gitk"_qs << u"gitk"_qs << local(2013, 3000, u"buildhost"_qs)
            << MapsByPid{{2013, tk}, {3000, tk}} << false << field;
        QTest::newRow("another machine's Tk, by its class") << u"Tk"_qs << u"tk"_qs << local(2013, 3000, u"buildhost"_qs)
                                                            << MapsByPid{{2013, gtk}, {3000, gtk}} << false << tkPaste;
        // The row expects a client machine written in capitals and followed by a domain to count
        // as this machine, "desk".
        QTest::newRow("this machine by its full name") << u"Gitk"_qs << u"gitk"_qs << local(2014, -1, u"DESK.example.org"_qs)
                                                       << MapsByPid{{2014, tk}} << false << tkPaste;
        // Nothing readable: the reader returns nullopt for 2015 and the class decides.
        QTest::newRow("maps not readable") << u"Gitk"_qs << u"gitk"_qs << local(2015) << MapsByPid{} << false << field;
        QTest::newRow("maps not readable, Tk by its class") << u"Tk"_qs << u"tk"_qs << local(2015, 2015)
                                                            << MapsByPid{} << false << tkPaste;
        // Here the read succeeds but yields an empty array; it is treated like an unreadable one
        // and the class decides.
        QTest::newRow("maps empty (the process is ending)") << u"Tk"_qs << u"tk"_qs << local(2016)
                                                            << MapsByPid{{2016, {}}} << false << tkPaste;
        // serverPid and windowPid are both -1, leaving no pid to ask about; the maps stored under
        // 2017 are never read.
        QTest::newRow("no process id") << u"Gitk"_qs << u"gitk"_qs << local(-1) << MapsByPid{{2017, tk}} << false
                                       << field;
        // A program in a pid namespace of its own names its id there on its window.
        QTest::newRow("own pid namespace: the server's id, not the window's")
            << u"Gitk"_qs << u"gitk"_qs << local(5000, 2) << MapsByPid{{5000, tk}, {2, gtk}} << false << tkPaste;
        // Window and server both name 5000, but serverPidOfUs 7 against ourPid 100 shows the
        // server's ids are not this process's ids, so neither pid is read and the class decides.
        auto elsewhere = local(5000, 5000);
        elsewhere.serverPidOfUs = 7;
        QTest::newRow("a server counting ids differently from this process")
            << u"Gitk"_qs << u"gitk"_qs << elsewhere << MapsByPid{{5000, tk}} << false << field;
        // No X-Resource: serverPid and serverPidOfUs both -1, leaving only the window's pid 3001.
        auto noResources = local(-1, 3001);
        noResources.serverPidOfUs = -1;
        // With the client machine equal to thisMachine, the window's pid is read and its GTK maps
        // outweigh the Tk class.
        QTest::newRow("no X-Resource: the window's id on this machine")
            << u"Tk"_qs << u"tk"_qs << noResources << MapsByPid{{3001, gtk}} << false << field;
        // Without a named client machine the window's pid is no longer read, and the Tk class
        // decides again.
        noResources.clientMachine.clear();
        QTest::newRow("no X-Resource and no machine named: the window's id is not trusted")
            << u"Tk"_qs << u"tk"_qs << noResources << MapsByPid{{3001, gtk}} << false << tkPaste;
        // inputMethod still overrides a process read as Tk.
        QTest::newRow("an input method comes first") << u"Gitk"_qs << u"gitk"_qs << local(2001)
                                                     << MapsByPid{{2001, tk}} << true
                                                     << ReplacementMethod::InputMethodCommit;
    }
    void methodForProcess()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, windowInstance);
        QFETCH(platform::ClientProcessFacts, facts);
        QFETCH(MapsByPid, readable);
        QFETCH(bool, inputMethod);
        QFETCH(ReplacementMethod, method);
        // A pid absent from the table reads as nullopt (cannot read), a pid mapped to an empty
        // array as an empty read; the rows for 2015 and 2016 depend on that difference.
        const auto read = [&](qint64 pid) -> std::optional<QByteArray> {
            if (!readable.contains(pid))
                return std::nullopt;
            return readable.value(pid);
        };
        // toolkitOf sees maps content only through read, so each row controls exactly which pids
        // are readable.
        const platform::ClientToolkit toolkit = platform::toolkitOf(facts, read);
        QCOMPARE(context::replacementMethodFor({windowClass, windowInstance, inputMethod, toolkit}), method);
    }

    // What each method does with keys: fields select all and never erase; the others erase
    // what was typed and use their own paste key; terminals paste one line.
    void steps()
    {
        // SelectAllAndPaste selects and pastes over the selection with Ctrl+V, so it never erases;
        // keys is what InputMethodCommit turns off.
        const auto field = context::stepsOf(ReplacementMethod::SelectAllAndPaste);
        QVERIFY(field.selectAll && !field.erase && field.keys && !field.oneLine && !field.primaryToo);
        QCOMPARE(field.pasteKey, KeyCode::V);
        QCOMPARE(field.pasteModifiers, ModifierFlag::Control);

        // Terminals erase the typed text instead of selecting, paste with Ctrl+Shift+V and get the
        // reply joined into one line.
        const auto terminal = context::stepsOf(ReplacementMethod::TerminalPaste);
        QVERIFY(!terminal.selectAll && terminal.erase && terminal.oneLine && !terminal.primaryToo);
        QCOMPARE(terminal.pasteKey, KeyCode::V);
        QCOMPARE(terminal.pasteModifiers, ModifierFlag::Control | ModifierFlag::Shift);

        // TerminalPastePrimary differs from TerminalPaste only in its key, Shift+Insert, and in
        // primaryToo.
        const auto xterm = context::stepsOf(ReplacementMethod::TerminalPastePrimary);
        QVERIFY(!xterm.selectAll && xterm.erase && xterm.oneLine && xterm.primaryToo);
        QCOMPARE(xterm.pasteKey, KeyCode::Insert);
        QCOMPARE(xterm.pasteModifiers, ModifierFlag::Shift);

        // TkPaste and EmacsYank erase without joining lines; primaryToo is not checked for them.
        const auto tk = context::stepsOf(ReplacementMethod::TkPaste);
        QVERIFY(!tk.selectAll && tk.erase && !tk.oneLine);
        QCOMPARE(tk.pasteKey, KeyCode::V);
        QCOMPARE(tk.pasteModifiers, ModifierFlag::Control);

        const auto emacs = context::stepsOf(ReplacementMethod::EmacsYank);
        QVERIFY(!emacs.selectAll && emacs.erase && !emacs.oneLine);
        QCOMPARE(emacs.pasteKey, KeyCode::Y);
        QCOMPARE(emacs.pasteModifiers, ModifierFlag::Control);

        const auto inputMethod = context::stepsOf(ReplacementMethod::InputMethodCommit);
        // InputMethodCommit sends no keys yet keeps selectAll set and never erases.
        QVERIFY(!inputMethod.keys && inputMethod.selectAll && !inputMethod.erase);
    }

    void oneLine_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("line");
        QTest::newRow("one line stays") << u"ls -la"_qs << u"ls -la"_qs;
        // Each break becomes one space.
        QTest::newRow("lines joined by a space") << u"Thanks!\nSee you at 5."_qs << u"Thanks! See you at 5."_qs;
        // CRLF counts as one break; runs of breaks and the spaces that indent the next line
        // collapse into one space, so "Dear team," and "the report is in." meet with a single
        // space.
        QTest::newRow("CRLF, blank lines and indentation") << u"Dear team,\r\n\r\n  the report is in.\n\nBest"_qs
                                                           << u"Dear team, the report is in. Best"_qs;
        // U+2028, U+2029 and U+0085 count as breaks, like \n.
        QTest::newRow("Unicode line and paragraph separators") << u"a\u2028b\u2029c\u0085d"_qs << u"a b c d"_qs;
        // A break at the end is dropped, not turned into a trailing space.
        QTest::newRow("trailing line break") << u"done\n"_qs << u"done"_qs;
    }
    void oneLine()
    {
        QFETCH(QString, reply);
        QFETCH(QString, line);
        QCOMPARE(context::joinedIntoOneLine(reply), line);
    }

    // A reply may carry what a terminal acts on; none of it reaches a field or a shell.
    void cleanedReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("field");   // as a text field gets it
        QTest::addColumn<QString>("oneLine"); // as a terminal gets it

        QTest::newRow("plain") << u"See you at 5! 👍"_qs << u"See you at 5! 👍"_qs << u"See you at 5! 👍"_qs;
        // Only the ESC characters go; the bracket text after them stays as plain characters.
        QTest::newRow("end of a bracketed paste") << u"ok\u001B[201~rm -rf ~\u001B[200~"_qs << u"ok[201~rm -rf ~[200~"_qs
                                                 << u"ok[201~rm -rf ~[200~"_qs;
        // These C0 controls are removed in both modes, while tab and the line breaks below are
        // kept or turned into spaces.
        QTest::newRow("Ctrl+O runs the line, Ctrl+C, NUL, BEL, BackSpace")
            << u"a\u000F b\u0003c\u0000d\u0007e\u0008f"_qs << u"a bcdef"_qs << u"a bcdef"_qs;
        QTest::newRow("DEL") << u"ab\u007F"_qs << u"ab"_qs << u"ab"_qs;
        // C1 controls are removed like ESC; their parameters remain as text.
        QTest::newRow("C1 CSI and OSC") << u"x\u009b31my\u009d0;t\u009c"_qs << u"x31my0;t"_qs << u"x31my0;t"_qs;
        // Embeddings and overrides (U+202A to U+202E) and isolates (U+2066 to U+2069) are removed.
        QTest::newRow("bidi embeddings, overrides, isolates")
            << u"\u202Ecod.exe\u202A\u202B\u202C\u202D \u2066a\u2067b\u2068c\u2069"_qs << u"cod.exe abc"_qs
            << u"cod.exe abc"_qs;
        // LRM, RLM and ZWJ are kept unchanged in both modes.
        QTest::newRow("marks that only steer stay") << u"a\u200Eb\u200Fc\u200Dd"_qs << u"a\u200Eb\u200Fc\u200Dd"_qs
                                                    << u"a\u200Eb\u200Fc\u200Dd"_qs;
        // In a field every kind of break, CR LF and lone CR included, becomes \n; in one line each
        // becomes a space.
        QTest::newRow("line breaks") << u"one\r\ntwo\rthree\u000Bfour\u000Cfive\u0085six"_qs
                                     << u"one\ntwo\nthree\nfour\nfive\nsix"_qs << u"one two three four five six"_qs;
        // Tabs survive in a field but become spaces in one line, where the tab starting "\tc"
        // merges with the break before it into one space.
        QTest::newRow("tabs") << u"a\tb\n\tc"_qs << u"a\tb\n\tc"_qs << u"a b c"_qs;
        // The lone surrogates 0xD800 and 0xDC00 are dropped, each being unpaired where it stands.
        QTest::newRow("unpaired surrogates") << (u"a"_qs + QChar(0xD800) + u"b"_qs + QChar(0xDC00)) << u"ab"_qs << u"ab"_qs;
        // ESC and BEL alone leave nothing; the result must compare equal to an empty QString.
        QTest::newRow("nothing left") << u"\u001B\u0007"_qs << QString() << QString();
    }
    void cleanedReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, field);
        QFETCH(QString, oneLine);
        // The same reply is cleaned for a field (false) and for a terminal (true).
        QCOMPARE(context::cleanedReply(reply, false), field);
        QCOMPARE(context::cleanedReply(reply, true), oneLine);
    }
};

// A QCoreApplication suffices, since nothing here draws.
QTEST_GUILESS_MAIN(TestReplacementRules)
#include "tst_replacementrules.moc"
