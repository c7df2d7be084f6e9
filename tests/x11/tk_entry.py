#!/usr/bin/python3
"""A Tk window with one entry, for tests that put text into a real Tk application.

Prints "window <xid>" (the top-level window the window manager activates) once the window is
mapped, "focus" when the entry has the keyboard focus, and "text <json string>" every time the
entry's text changes. The initial text is argv[1]; argv[2], when given, is the window class
(Tk's className: Tk programs name their class after themselves, as gitk's "Gitk"); argv[3],
when given, the host name the window says it runs on (WM_CLIENT_MACHINE). The program ends when
its standard input closes.
"""
import ctypes
import json
import sys
import threading
import tkinter


def toplevel_window(inner):
    """The X window the window manager manages for a Tk toplevel: the parent of Tk's inner
    window (Tk's own wrapper), whatever frame the window manager put around it."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x11.XQueryTree(display, inner, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                   ctypes.byref(count))
    if children:
        x11.XFree(children)
    x11.XCloseDisplay(display)
    return parent.value


def say(line):
    print(line, flush=True)


def main():
    root = tkinter.Tk(className=sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else "Tk")
    root.title("Tk entry")
    if len(sys.argv) > 3:
        root.wm_client(sys.argv[3])
    text = tkinter.StringVar(value=sys.argv[1] if len(sys.argv) > 1 else "")
    entry = tkinter.Entry(root, textvariable=text, width=60)
    entry.pack(fill="x")
    entry.icursor("end")
    text.trace_add("write", lambda *a: say("text " + json.dumps(text.get())))
    entry.bind("<FocusIn>", lambda e: say("focus"))
    mapped = []

    def on_map(event):
        if not mapped:
            mapped.append(True)
            say("window %d" % toplevel_window(root.winfo_id()))

    root.bind("<Map>", on_map)

    def watch_stdin():
        sys.stdin.read()
        root.after(0, root.destroy)

    threading.Thread(target=watch_stdin, daemon=True).start()
    entry.focus_set()
    root.mainloop()


main()
