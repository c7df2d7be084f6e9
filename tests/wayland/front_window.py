#!/usr/bin/python3
"""A GTK 3 window for the compositor context tests under a chosen Wayland app id and title; with
a text, full screen, that text in large print in the screen's top left corner, far from its
middle (where a capture would read that knew no caret).

  front_window.py --app-id ID --title TITLE [--text TEXT]

An app id with a dot is a GApplication's id; one without is the program name GTK gives the
compositor (as an application that names its own class does). Lines on standard input:
"title NEW" retitles the window; the program ends when standard input closes. Prints "shown"
once the window is mapped.
"""
import argparse
import sys

import gi

gi.require_version("GLib", "2.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

arguments = argparse.ArgumentParser()
arguments.add_argument("--app-id", required=True)
arguments.add_argument("--title", required=True)
arguments.add_argument("--text", default="")
options = arguments.parse_args()

GLib.set_prgname(options.app_id)
window = Gtk.Window(title=options.title)
window.override_background_color(Gtk.StateFlags.NORMAL, None)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.set_border_width(16)
if options.text:
    label = Gtk.Label()
    label.set_markup(f'<span font_desc="Sans 24" foreground="black" background="white">'
                     f'{GLib.markup_escape_text(options.text)}</span>')
    label.set_line_wrap(True)
    label.set_max_width_chars(22)
    label.set_xalign(0)
    label.set_halign(Gtk.Align.START)
    box.pack_start(label, False, False, 0)
window.add(box)
window.connect("map-event", lambda *a: print("shown", flush=True) and False)
if options.text:
    window.fullscreen()
window.show_all()


def command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    if line.startswith("title "):
        window.set_title(line[len("title "):].strip())
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, command)
Gtk.main()
