#!/usr/bin/python3
"""An application that is slow to say what its focused field is: a real X window with a text
entry (which the keys go to), and an accessibility tree of its own served over the real AT-SPI
D-Bus protocol, whose only field is a password field. On "focus" from standard input it reports
that the field took the focus at once, and answers what the field is (its role) only 1.5 s
later, as a busy application would. Prints "window <xid>" once mapped and "text <json string>"
when the entry's text changes; runs until stdin closes.

  slow_role_app.py BUS_ADDRESS
"""
import json
import os
import sys

os.environ["NO_AT_BRIDGE"] = "1"  # this script serves its own tree, not GTK's

import gi

gi.require_version("GLib", "2.0")
gi.require_version("Gio", "2.0")
gi.require_version("Atspi", "2.0")
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Atspi, Gio, GLib, Gtk  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
XML = """
<node>
  <interface name="org.a11y.atspi.Accessible">
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <property name="Name" type="s" access="read"/>
    <property name="ChildCount" type="i" access="read"/>
  </interface>
</node>
"""
ROOT = "/org/a11y/atspi/accessible/root"
FIELD = "/frame/password"


def states(*names):
    words = [0, 0]
    for name in names:
        bit = int(getattr(Atspi.StateType, name))
        words[bit // 32] |= 1 << (bit % 32)
    return words


tree = {
    ROOT: (Atspi.Role.APPLICATION, states(), "Slow App", ["/frame"]),
    "/frame": (Atspi.Role.FRAME, states("ACTIVE", "SHOWING", "VISIBLE"), "Slow App", [FIELD]),
    FIELD: (Atspi.Role.PASSWORD_TEXT, states("FOCUSED", "FOCUSABLE", "SHOWING", "VISIBLE"), "Password", []),
}


def method_call(connection, sender, path, interface, method, params, invocation):
    role, state, name, children = tree[path]
    if method == "GetChildren":
        me = connection.get_unique_name()
        invocation.return_value(GLib.Variant("(a(so))", ([(me, child) for child in children],)))
    elif method == "GetRole":
        answer = GLib.Variant("(u)", (int(role),))
        if path == FIELD:
            GLib.timeout_add(1500, lambda: invocation.return_value(answer) or False)
        else:
            invocation.return_value(answer)
    elif method == "GetState":
        invocation.return_value(GLib.Variant("(au)", (state,)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def get_property(connection, sender, path, interface, prop):
    role, state, name, children = tree[path]
    if prop == "Name":
        return GLib.Variant("s", name)
    return GLib.Variant("i", len(children))


connection = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)
node = Gio.DBusNodeInfo.new_for_xml(XML)
for path in tree:
    connection.register_object(path, node.lookup_interface(ACCESSIBLE), method_call, get_property, None)
connection.call_sync("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                     GLib.Variant("((so))", ((connection.get_unique_name(), ROOT),)),
                     GLib.VariantType.new("((so))"), Gio.DBusCallFlags.NONE, 5000, None)

window = Gtk.Window(title="Slow App")
window.set_default_size(320, 60)
entry = Gtk.Entry()
entry.connect("changed", lambda w: print("text " + json.dumps(w.get_text()), flush=True))
window.add(entry)
window.connect("map-event", lambda *_: print("window %d" % window.get_window().get_xid(), flush=True))
window.show_all()


def command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    if line.strip() == "focus":
        connection.emit_signal(None, FIELD, "org.a11y.atspi.Event.Object", "StateChanged",
                               GLib.Variant("(siiva{sv})", ("focused", 1, 0, GLib.Variant("i", 0), {})))
        connection.flush_sync(None)
        print("focused", flush=True)
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, command)
Gtk.main()
