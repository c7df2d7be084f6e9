#!/usr/bin/python3
"""One GTK 3 text field holding a given text, for tests of where a reply lands in it.

Usage: gtk_text.py entry|view TEXT CARET
"entry" is a Gtk.Entry, "view" a Gtk.TextView; TEXT is the field's text as a JSON string and
CARET the caret's offset in characters. Prints "window <xid>" once the window is mapped,
"focus field" when the field takes the keyboard focus and "text <json string>" whenever its
text changes. Reads "caret N" lines on standard input and puts the caret there itself (no key,
no click); ends when the input closes.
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
    kind, text, caret = sys.argv[1], json.loads(sys.argv[2]), int(sys.argv[3])
    window = Gtk.Window(title="GTK text")
    window.set_default_size(500, 200)
    if kind == "entry":
        field = Gtk.Entry()
        field.set_text(text)

        def content():
            return field.get_text()

        def place(offset):
            field.set_position(offset)

        field.connect("changed", lambda w: say("text " + json.dumps(content())))
    else:
        field = Gtk.TextView()
        buffer = field.get_buffer()
        buffer.set_text(text)

        def content():
            return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)

        def place(offset):
            buffer.place_cursor(buffer.get_iter_at_offset(offset))

        buffer.connect("changed", lambda b: say("text " + json.dumps(content())))
    field.connect("focus-in-event", lambda w, e: say("focus field"))
    window.add(field)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda w, e: say("window %d" % w.get_window().get_xid()))

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "caret":
            place(int(words[1]))
            say("caret " + words[1])
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, command)
    window.show_all()
    field.grab_focus()
    place(caret)
    Gtk.main()


main()
