#!/usr/bin/python3
"""A GTK 3 window with one text entry, for tests that type into a real GTK application.

Prints "window <xid>" once the window is mapped, "focus" when the entry has the keyboard focus,
and "text <json string>" every time the entry's text changes. The initial text is argv[1]; argv[2],
when given, is the program's window class (WM_CLASS), so the window passes for that application.
"""
import json
import sys

import gi

# Every module pinned: a machine with GTK 4's introspection data too (any GNOME desktop) would
# otherwise hand out Gdk 4.0 to the first unpinned import.
gi.require_version("GLib", "2.0")
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    if len(sys.argv) > 2:
        GLib.set_prgname(sys.argv[2])
        Gdk.set_program_class(sys.argv[2])
    window = Gtk.Window(title="GTK entry")
    window.set_default_size(500, 60)
    entry = Gtk.Entry()
    entry.set_text(sys.argv[1] if len(sys.argv) > 1 else "")
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda w, e: say("window %d" % w.get_window().get_xid()))
    entry.connect("focus-in-event", lambda w, e: say("focus"))
    entry.connect("changed", lambda w: say("text " + json.dumps(w.get_text())))
    # The test ends the program by closing its standard input.
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *a: Gtk.main_quit())
    window.show_all()
    entry.grab_focus()
    Gtk.main()


main()
