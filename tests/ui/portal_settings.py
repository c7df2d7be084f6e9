#!/usr/bin/env python3
"""A stand-in for the desktop portal's Settings interface on the session bus: Read answers the
colour scheme (org.freedesktop.appearance color-scheme) given as the first argument, wrapped in a
variant twice as the portal answers Read; every other setting is not found. Each line on standard
input is a new scheme, announced with SettingChanged. Prints "ready" once the name is owned.

    portal_settings.py SCHEME        (0 no preference, 1 dark, 2 light)
"""
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
XML = f"""<node><interface name="{INTERFACE}">
  <method name="Read">
    <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
    <arg type="v" name="value" direction="out"/>
  </method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>"""

scheme = int(sys.argv[1])
connection = None


def call(_conn, _sender, _path, _interface, method, parameters, invocation):
    if method == "Read" and tuple(parameters.unpack()) == ("org.freedesktop.appearance", "color-scheme"):
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", scheme)),)))
    else:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")


def line_arrived(source, _condition):
    global scheme
    line = source.readline()
    if not line:
        loop.quit()
        return False
    scheme = int(line)
    connection.emit_signal(None, PATH, INTERFACE, "SettingChanged",
                           GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme", GLib.Variant("u", scheme))))
    connection.flush_sync(None)
    print("changed", flush=True)
    return True


def acquired(conn, _name):
    print("ready", flush=True)


connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
connection.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)
Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE, acquired, None)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, line_arrived)
loop = GLib.MainLoop()
loop.run()
