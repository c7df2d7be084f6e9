#!/usr/bin/env python3
"""A Secret Service that takes every call and never answers, as a locked keyring does while its
password prompt is left open. Serves org.freedesktop.secrets on the session bus named by
DBUS_SESSION_BUS_ADDRESS; prints "ready" once it owns the name, then one line per call it
swallows ("call INTERFACE.MEMBER PATH"). Ends on SIGTERM."""
import os
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.secrets"


def main():
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    bus = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    unique = bus.get_unique_name()
    held = []  # the swallowed calls, kept so that nothing answers them on their behalf

    def swallow(connection, message, incoming):
        if (incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL
                and message.get_destination() in (NAME, unique)):
            held.append(message)
            print("call %s.%s %s" % (message.get_interface(), message.get_member(), message.get_path()),
                  flush=True)
            return None
        return message

    bus.add_filter(swallow)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"),
                          Gio.DBusCallFlags.NONE, 5000, None)
    if reply.unpack()[0] != 1:
        print("could not own " + NAME, file=sys.stderr, flush=True)
        return 1
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
