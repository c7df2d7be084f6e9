#!/usr/bin/python3
"""Vireot's IBus engine on sway, with real fields of other applications.

Runs inside the session of tests/sway/swaysession, where the toolkits reach the IBus daemon
through their IBus modules (GTK_IM_MODULE=ibus, QT_IM_MODULE=ibus) and nobody picks an input
source: Vireot makes its engine the daemon's as monitoring starts, and gives back the one in use
before as it stops. Starts the stand-in chat service and the engine with the keyboard monitor
(vireot_ibus_monitor); for each case opens a real text field (GTK 3, GTK 4, Qt 6), types into it
as a person would, with wtype (a keymap of its own for each text) or with a virtual keyboard of
the standard keymap (sway_keyboard), and checks what the field ends up holding and what the
activity log says.

  sway_fields.py --monitor PATH --qt-field PATH --keyboard PATH [--only NAME]

Exit status 0 when every case passed, 1 with the reasons otherwise.
"""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
GNOME = HERE.parent / "gnome"
SERVERS = HERE.parent / "servers"
sys.path.insert(0, str(GNOME))
from ibus_fields import Child, Failure, Field, REPLY, TYPED, say, wait_until  # noqa: E402

# The engine the user had before Vireot took over: one of IBus's own layout engines.
BEFORE = "xkb:fr::fra"


def global_engine():
    result = subprocess.run(["ibus", "engine"], capture_output=True, text=True, timeout=30)
    return result.stdout.strip()


def set_global_engine(name):
    """As a user's choice reaches the daemon (`ibus engine NAME` would also run setxkbmap, for X11)."""
    address = subprocess.run(["ibus", "address"], capture_output=True, text=True, timeout=30, check=True).stdout.strip()
    subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.IBus", "--object-path",
                    "/org/freedesktop/IBus", "--method", "org.freedesktop.IBus.SetGlobalEngine", name],
                   check=True, timeout=30, stdout=subprocess.DEVNULL)


def engine_state(monitor):
    mark = monitor.mark()
    monitor.send("state")
    line = monitor.wait_for("state ", 30, mark)
    return json.loads(line[len("state "):])


class Typist:
    """Types text into the focused window: with wtype, or with the standard-keymap keyboard."""

    def __init__(self, kind, keyboard):
        self.kind = kind
        self.keyboard = keyboard

    def type(self, text):
        if self.kind == "wtype":
            # Each wtype brings a keyboard of its own, and sway hands the focused window the
            # keyboard focus anew as it appears: the field's toolkit tells IBus the focus moved,
            # and Vireot starts the field afresh. A person's keys come after that; so do these.
            subprocess.run(["wtype", "-s", "500", "-d", "10", text], check=True, timeout=60)
            return
        mark = self.keyboard.mark()
        self.keyboard.send(f"type {text}")
        self.keyboard.wait_for("done", 60, mark)


def field_command(kind, qt_field):
    if kind == "qt6":
        return [qt_field]
    toolkit, _, variant = kind.partition("-")
    command = [sys.executable, str(GNOME / "text_field.py"), toolkit]
    if variant == "password":
        command.append("--password")
    return command


def field_env(kind):
    env = dict(os.environ)
    if kind == "qt6":
        # Qt 6.4 has no text-input-v3; its IBus module finds the daemon by IBUS_ADDRESS_FILE.
        env["QT_IM_MODULE"] = "ibus"
    else:
        env["GTK_IM_MODULE"] = "ibus"
    if kind.startswith("gtk4"):
        # GTK 4's IBus module hands keys on before the engine has answered otherwise, and loses
        # some of the text the engine commits.
        env["IBUS_ENABLE_SYNC_MODE"] = "1"
    return env


def open_field(kind, qt_field, monitor):
    field = Field(kind, field_command(kind, qt_field), field_env(kind))
    try:
        field.wait_for("focus", 60)
        if kind.endswith("-password"):
            return field

        # The first key after a field appears can be lost: type only once the engine serves it.
        def served():
            state = engine_state(monitor)
            return state["global"].startswith("vireot-") and state["focused"] and state["client"]

        wait_until(served, 60, f"the engine to serve the {kind} field", interval=0.2)
        return field
    except BaseException:
        field.stop()
        raise


def replaced(kind, typist, monitor, options):
    field = open_field(kind, options.qt_field, monitor)
    try:
        mark = monitor.mark()
        typist.type(TYPED)
        wait_until(lambda: field.text() == REPLY, 60, f"the {kind} field to hold {REPLY!r} (it holds {field.text()!r})")
        monitor.wait_for("✅ Input method text replacement completed", 30, mark)
        if monitor.find(lambda line: "⚠️" in line or "❌" in line, mark):
            raise Failure("the log warns although the reply was placed")
    finally:
        field.stop()


def password(typist, monitor, options):
    field = open_field("gtk3-password", options.qt_field, monitor)
    try:
        mark = monitor.mark()
        typist.type("hunter2 vireot")
        wait_until(lambda: field.text() == "hunter2 vireot", 60, "the password field to hold the typed text")
        engine_state(monitor)
        if monitor.find(lambda line: "detected" in line or "Process" in line, mark):
            raise Failure("a password field's keys reached the buffer")
    finally:
        field.stop()


def access(monitor):
    # Nobody picked an input source: the check grants input access all the same.
    mark = monitor.mark()
    monitor.send("permissions")
    monitor.wait_for("✅ Accessibility permission already granted", 30, mark)
    monitor.wait_for("ℹ️ Input access: IBus engine selected (vireot-", 30, mark)
    if monitor.find(lambda line: "Input access unavailable" in line, mark):
        raise Failure("the access check asks for an input source to be picked")


def switched_off(monitor):
    monitor.send("off")
    wait_until(lambda: global_engine() == BEFORE, 30,
               f"the daemon to use {BEFORE} again (it uses {global_engine()!r})", interval=0.2)
    monitor.send("on")
    wait_until(lambda: global_engine().startswith("vireot-"), 30, "Vireot's engine to be chosen again", interval=0.2)


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--monitor", required=True)
    arguments.add_argument("--qt-field", required=True)
    arguments.add_argument("--keyboard", required=True)
    arguments.add_argument("--only")
    options = arguments.parse_args()

    # The user's own engine, as before Vireot starts.
    set_global_engine(BEFORE)
    chat = Child("chat", [sys.executable, str(SERVERS / "chat_server.py")])
    keyboard = Child("keyboard", [options.keyboard])
    monitor = None
    failures = []
    try:
        port_line = chat.wait_for("PORT ", 30)
        keyboard.wait_for("ready", 30)
        chat_port = int(port_line.split()[1])
        monitor = Child("vireot", [options.monitor, "--chat", f"http://127.0.0.1:{chat_port}/reply/v1/chat/completions"],
                        dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        monitor.wait_for("ready", 60)
        wait_until(lambda: engine_state(monitor)["global"].startswith("vireot-"), 30,
                   "Vireot to make its engine the daemon's", interval=0.2)
        typists = {"wtype": Typist("wtype", None), "keyboard": Typist("keyboard", keyboard)}
        cases = [(f"{kind}-{how}", lambda kind=kind, how=how: replaced(kind, typists[how], monitor, options))
                 for kind in ("gtk3", "gtk4", "qt6") for how in ("keyboard", "wtype")]
        cases += [
            ("password", lambda: password(typists["keyboard"], monitor, options)),
            ("access", lambda: access(monitor)),
            ("switched-off", lambda: switched_off(monitor)),
        ]
        for name, case in cases:
            if options.only and name != options.only:
                continue
            say(name)
            try:
                case()
                say(f"{name}: passed")
            except Failure as failure:
                say(f"{name}: FAILED: {failure}")
                failures.append(f"{name}: {failure}")
        # Quitting with monitoring on leaves the daemon with the engine in use before.
        say("quitting")
        monitor.stop()
        monitor = None
        if global_engine() != BEFORE:
            failures.append(f"quitting: the daemon uses {global_engine()!r}, not {BEFORE} as before Vireot")
        else:
            say("quitting: passed")
    except Failure as failure:
        failures.append(str(failure))
    finally:
        if monitor:
            monitor.stop()
        keyboard.stop()
        chat.stop()
    for failure in failures:
        print(f"FAILED {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
