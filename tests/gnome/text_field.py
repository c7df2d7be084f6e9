#!/usr/bin/python3
"""A window with one text field in GTK 3 or GTK 4, for tests that type into real applications.

  text_field.py gtk3|gtk4 [--password] [--app-id ID] [--program NAME] [--title TITLE] [--text TEXT]

Prints "focus" when the field has the keyboard focus and "text <json string> <seconds>" every
time its text changes, the seconds from the system's monotonic clock (for latency figures). The application id (also the program name) lets the window pass for another
application; the test ends the program by closing its standard input.
"""
import argparse
import json
import sys
import time

import gi

arguments = argparse.ArgumentParser()
arguments.add_argument("toolkit", choices=["gtk3", "gtk4"])
arguments.add_argument("--password", action="store_true")
arguments.add_argument("--app-id", default="org.vireot.TextField")
arguments.add_argument("--program", help="the program name accessibility reports (default: the app id)")
arguments.add_argument("--title", default="Text field")
arguments.add_argument("--text", default="")
options = arguments.parse_args()

gi.require_version("GLib", "2.0")
gi.require_version("Gio", "2.0")
gi.require_version("Gtk", "3.0" if options.toolkit == "gtk3" else "4.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def build(window):
    window.set_title(options.title)
    window.set_default_size(600, 80)
    entry = Gtk.Entry()
    entry.set_text(options.text)
    if options.password:
        entry.set_visibility(False)
        entry.set_input_purpose(Gtk.InputPurpose.PASSWORD)
    entry.connect("changed", lambda w: say(f"text {json.dumps(w.get_text())} {time.monotonic():.6f}"))
    if options.toolkit == "gtk3":
        entry.connect("focus-in-event", lambda w, e: say("focus") and False)
        window.add(entry)
        window.show_all()
    else:
        focus = Gtk.EventControllerFocus()
        focus.connect("enter", lambda c: say("focus"))
        entry.add_controller(focus)
        window.set_child(entry)
        window.present()
    entry.grab_focus()
    entry.set_position(-1)  # the caret after the text, as after typing it, with nothing selected


def main():
    GLib.set_prgname(options.program or options.app_id)
    application = Gtk.Application(application_id=options.app_id, flags=Gio.ApplicationFlags.NON_UNIQUE)
    application.connect("activate", lambda app: build(Gtk.ApplicationWindow(application=app)))
    # The test ends the program by closing its standard input.
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.HUP | GLib.IOCondition.IN, lambda *a: application.quit())
    application.hold()
    application.run([])


main()
