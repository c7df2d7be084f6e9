#!/usr/bin/python3
"""A GTK 3 window showing a known text in large print just above a text field whose caret sits
in its middle: what a person replying to a post sees, for reading the screen near the caret.

  caret_window.py --text TEXT

Prints "focus" when the field has the keyboard focus; the test ends the program by closing its
standard input.
"""
import argparse
import sys

import gi

gi.require_version("GLib", "2.0")
gi.require_version("Gio", "2.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

arguments = argparse.ArgumentParser()
arguments.add_argument("--text", required=True)
options = arguments.parse_args()


def build(window):
    window.set_title("Post")
    window.set_default_size(480, 260)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=0)
    box.set_border_width(16)
    label = Gtk.Label()
    label.set_markup(f'<span font_desc="Sans 22" foreground="black">{GLib.markup_escape_text(options.text)}</span>')
    label.set_justify(Gtk.Justification.CENTER)
    label.set_line_wrap(True)
    label.set_max_width_chars(22)
    box.pack_start(label, False, False, 0)
    # The reply field sits about 100 points below the post, inside the band read above the caret.
    box.pack_start(Gtk.Box(), True, True, 0)
    entry = Gtk.Entry()
    entry.set_alignment(0.5)  # the caret of the empty field in the window's middle
    entry.connect("focus-in-event", lambda w, e: print("focus", flush=True) and False)
    box.pack_end(entry, False, False, 0)
    window.add(box)
    window.show_all()
    entry.grab_focus()


def main():
    application = Gtk.Application(application_id="org.vireot.CaretWindow", flags=Gio.ApplicationFlags.NON_UNIQUE)
    application.connect("activate", lambda app: build(Gtk.ApplicationWindow(application=app)))
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.HUP | GLib.IOCondition.IN, lambda *a: application.quit())
    application.hold()
    application.run([])


main()
