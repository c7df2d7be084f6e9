#!/usr/bin/python3
"""A person at the keyboard of a GNOME Shell session, through Mutter's RemoteDesktop interface.

The session lasts as long as this object's D-Bus connection, so one RemoteKeyboard serves a
whole test. Keys go in order through the shell's own virtual keyboard, as if typed: the input
method sees them like any other key.

  remote_desktop.py key NAME...        presses and releases each key (Escape, Return, a, ...)
  remote_desktop.py type TEXT          types the text
  remote_desktop.py combo MOD KEY      MOD held while KEY is pressed (Control_L a)
"""

import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUS_NAME = "org.gnome.Mutter.RemoteDesktop"
KEYSYMS = {
    "BackSpace": 0xFF08, "Tab": 0xFF09, "Return": 0xFF0D, "Escape": 0xFF1B, "Delete": 0xFFFF,
    "Home": 0xFF50, "Left": 0xFF51, "Up": 0xFF52, "Right": 0xFF53, "Down": 0xFF54, "End": 0xFF57,
    "Shift_L": 0xFFE1, "Control_L": 0xFFE3, "Alt_L": 0xFFE9, "Super_L": 0xFFEB, "space": 0x20,
}


def keysym_of(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1:
        return keysym_of_character(name)
    raise ValueError(f"unknown key {name!r}")


def keysym_of_character(character):
    code = ord(character)
    if character == "\n":
        return KEYSYMS["Return"]
    if 0x20 <= code <= 0x7E or 0xA0 <= code <= 0xFF:
        return code
    return 0x01000000 + code


class RemoteKeyboard:
    def __init__(self, timeout_ms=30000):
        self.timeout_ms = timeout_ms
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = self._call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession", None)
        self.session = reply.unpack()[0]
        self._session_call("Start", None)

    def _call(self, path, interface, method, parameters):
        return self.bus.call_sync(BUS_NAME, path, interface, method, parameters, None,
                                  Gio.DBusCallFlags.NONE, self.timeout_ms, None)

    def _session_call(self, method, parameters):
        return self._call(self.session, "org.gnome.Mutter.RemoteDesktop.Session", method, parameters)

    def keysym(self, keysym, pressed):
        self._session_call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, pressed)))

    def press(self, name):
        symbol = keysym_of(name)
        self.keysym(symbol, True)
        self.keysym(symbol, False)

    def combo(self, modifier, name):
        held = keysym_of(modifier)
        self.keysym(held, True)
        try:
            self.press(name)
        finally:
            self.keysym(held, False)

    def type(self, text):
        """Types text the current layout has keys for. Capitals are Shift and the letter's key,
        as a person types them: the shell's own level handling for a capital's keysym lags."""
        shifted = False
        for character in text:
            capital = character.isascii() and character.isupper()
            if capital != shifted:
                self.keysym(KEYSYMS["Shift_L"], capital)
                shifted = capital
            symbol = keysym_of_character(character.lower() if capital else character)
            self.keysym(symbol, True)
            self.keysym(symbol, False)
        if shifted:
            self.keysym(KEYSYMS["Shift_L"], False)

    def close(self):
        try:
            self._session_call("Stop", None)
        except GLib.Error:
            pass


def main(arguments):
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    keyboard = RemoteKeyboard()
    try:
        action, rest = arguments[0], arguments[1:]
        if action == "key":
            for name in rest:
                keyboard.press(name)
        elif action == "type":
            keyboard.type(" ".join(rest))
        elif action == "combo":
            keyboard.combo(rest[0], rest[1])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    finally:
        keyboard.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
