#!/usr/bin/python3
"""A GTK 3 window with two ordinary entries ("field", "other") and one with its text hidden
("password"), for tests of what a keyboard monitor may see. Accessibility goes to the bus in AT_SPI_BUS_ADDRESS.

Prints "window <xid>" once the window is mapped, "focus <name>" when an entry takes the keyboard
focus and "text <name> <json string>" when its text changes. Reads "focus <name>" lines on
standard input and moves the focus there itself (no key, no click); ends when the input closes.
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402,F401


def say(line):
    print(line, flush=True)


def main():
    window = Gtk.Window(title="GTK fields")
    window.set_default_size(500, 100)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    entries = {}
    for name in ("field", "other", "password"):
        entry = Gtk.Entry()
        if name == "password":
            entry.set_visibility(False)
        entry.connect("focus-in-event", lambda w, e, n=name: say("focus " + n))
        entry.connect("changed", lambda w, n=name: say("text %s %s" % (n, json.dumps(w.get_text()))))
        box.pack_start(entry, False, False, 0)
        entries[name] = entry
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda w, e: say("window %d" % w.get_window().get_xid()))

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "focus" and words[1] in entries:
            entries[words[1]].grab_focus()
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, command)
    window.show_all()
    entries["field"].grab_focus()
    Gtk.main()


main()
