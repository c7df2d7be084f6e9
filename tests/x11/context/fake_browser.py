#!/usr/bin/python3
"""A stand-in for a Chromium browser window: a real X window with the browser's WM_CLASS and
title, and an accessibility tree served over the real AT-SPI D-Bus protocol, with a window
frame, a hidden background tab and the showing page, whose document attribute "URI" is the
page address. Registers with the AT-SPI registry of the bus given, prints "ready" and its X window id, and runs
until stdin closes.

  fake_browser.py BUS_ADDRESS INSTANCE CLASS TITLE URL [answer|hang|nodoc]

hang: the browser never answers accessibility calls (a hung browser).
nodoc: the window holds no web document (accessibility without a page).
"""
import os
import sys

os.environ["NO_AT_BRIDGE"] = "1"  # this script serves its own tree, not GTK's

import gi

# Every module pinned: a machine with GTK 4's introspection data too (any GNOME desktop) would
# otherwise hand out Gdk 4.0 to the first unpinned import.
gi.require_version("GLib", "2.0")
gi.require_version("Gio", "2.0")
gi.require_version("Atspi", "2.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Atspi, Gdk, GdkX11, Gio, GLib, Gtk  # noqa: E402,F401

bus_address, instance, wm_class, title, url = sys.argv[1:6]
mode = sys.argv[6] if len(sys.argv) > 6 else "answer"

ACCESSIBLE = "org.a11y.atspi.Accessible"
DOCUMENT = "org.a11y.atspi.Document"
XML = """
<node>
  <interface name="org.a11y.atspi.Accessible">
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <method name="GetInterfaces"><arg direction="out" type="as"/></method>
    <property name="Name" type="s" access="read"/>
    <property name="ChildCount" type="i" access="read"/>
  </interface>
  <interface name="org.a11y.atspi.Document">
    <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetAttributeValue">
      <arg direction="in" type="s"/><arg direction="out" type="s"/>
    </method>
  </interface>
</node>
"""
ROOT = "/org/a11y/atspi/accessible/root"


def states(*names):
    words = [0, 0]
    for name in names:
        bit = int(getattr(Atspi.StateType, name))
        words[bit // 32] |= 1 << (bit % 32)
    return words


# path: (role, states, name, children, document attributes or None)
tree = {
    ROOT: (Atspi.Role.APPLICATION, states(), "Fake Browser", ["/frame"], None),
    "/frame": (Atspi.Role.FRAME, states("ACTIVE", "SHOWING", "VISIBLE"), title, ["/frame/tabs", "/frame/view"], None),
    "/frame/tabs": (Atspi.Role.PAGE_TAB_LIST, states("SHOWING", "VISIBLE"), "", [], None),
    "/frame/view": (Atspi.Role.PANEL, states("SHOWING", "VISIBLE"), "", ["/frame/view/background", "/frame/view/page"], None),
    "/frame/view/background": (Atspi.Role.DOCUMENT_WEB, states(), "Background tab", [],
                               {"URI": "https://www.facebook.com/", "DocType": "html"}),
    "/frame/view/page": (Atspi.Role.DOCUMENT_WEB, states("SHOWING", "VISIBLE", "FOCUSABLE"), title, [],
                         {"URI": url, "DocType": "html", "MimeType": "text/html"}),
}
if mode == "nodoc":
    tree["/frame/view"] = (Atspi.Role.PANEL, states("SHOWING"), "", [], None)

held = []  # calls a hung browser never answers


def method_call(connection, sender, path, interface, method, params, invocation):
    if mode == "hang" and path != ROOT:
        held.append(invocation)
        return
    role, state, name, children, attributes = tree[path]
    me = connection.get_unique_name()
    if method == "GetChildren":
        invocation.return_value(GLib.Variant("(a(so))", ([(me, child) for child in children],)))
    elif method == "GetRole":
        invocation.return_value(GLib.Variant("(u)", (int(role),)))
    elif method == "GetState":
        invocation.return_value(GLib.Variant("(au)", (state,)))
    elif method == "GetInterfaces":
        names = [ACCESSIBLE] + ([DOCUMENT] if attributes is not None else [])
        invocation.return_value(GLib.Variant("(as)", (names,)))
    elif method == "GetAttributes" and attributes is not None:
        invocation.return_value(GLib.Variant("(a{ss})", (attributes,)))
    elif method == "GetAttributeValue" and attributes is not None:
        invocation.return_value(GLib.Variant("(s)", (attributes.get(params.unpack()[0], ""),)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def get_property(connection, sender, path, interface, prop):
    role, state, name, children, attributes = tree[path]
    if prop == "Name":
        return GLib.Variant("s", name)
    return GLib.Variant("i", len(children))


connection = Gio.DBusConnection.new_for_address_sync(
    bus_address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)
node = Gio.DBusNodeInfo.new_for_xml(XML)
for path, (role, _, _, _, attributes) in tree.items():
    connection.register_object(path, node.lookup_interface(ACCESSIBLE), method_call, get_property, None)
    if attributes is not None:
        connection.register_object(path, node.lookup_interface(DOCUMENT), method_call, get_property, None)

connection.call_sync("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                     GLib.Variant("((so))", ((connection.get_unique_name(), ROOT),)),
                     GLib.VariantType.new("((so))"), Gio.DBusCallFlags.NONE, 5000, None)

# GTK takes WM_CLASS from the program name and class.
GLib.set_prgname(instance)
Gdk.set_program_class(wm_class)
window = Gtk.Window(title=title)
window.set_default_size(320, 200)
window.connect("map-event", lambda *_: print("ready", window.get_window().get_xid(), flush=True))
window.show_all()

loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_: loop.quit() or False)
loop.run()
