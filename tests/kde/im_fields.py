#!/usr/bin/python3
"""Vireot as KWin's input method, with real fields of other applications.

Runs inside the session of tests/kde/kwinsession, whose KWin started the input method under test
(tests/kde/im_monitor.cpp) as a user's choice in System Settings › Virtual Keyboard makes it do.
For each case it opens a real text field (GTK 3, GTK 4, Qt 6; no input method module set), types
into it through KWin's fake input as a person would, and checks what the field ends up holding
and what the activity log says.

  im_fields.py --type PATH --qt-field PATH [--only NAME]

Exit status 0 when every case passed, 1 with the reasons otherwise.
"""

import argparse
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from kde_test import (EARLIER, REPLY, TYPED, Failure, Field, InputMethod, Keyboard, chat_service, field_command,  # noqa: E402
                      plain_env, say, wait_until)


def open_field(kind, options, monitor):
    field = Field(kind, field_command(kind, options.qt_field), plain_env())
    try:
        field.wait_for("focus", 60)
        # KWin activates the input method for the field: keys typed before would not be seen.
        wait_until(lambda: monitor.state()["active"], 30, f"KWin to activate the input method for the {kind} field",
                   interval=0.1)
        return field
    except BaseException:
        field.stop()  # a field left open would take the keys of the next case
        raise


def replaced(kind, keyboard, monitor, options):
    field = open_field(kind, options, monitor)
    # Only the request is replaced: what the field held before the typing stays.
    expected = (EARLIER if kind.endswith("-earlier") else "") + REPLY
    try:
        mark = monitor.mark()
        keyboard.type(TYPED)
        wait_until(lambda: field.text() == expected, 30,
                   f"the {kind} field to hold {expected!r} (it holds {field.text()!r})")
        monitor.wait_for(f"⌫ Deleted the request before the cursor ({len(TYPED)} chars)", 30, mark)
        monitor.wait_for("✅ Input method text replacement completed", 30, mark)
        if monitor.find(lambda line: "⚠️" in line or "❌" in line, mark):
            raise Failure("the log warns although the reply was placed")
    finally:
        field.stop()


def password(keyboard, monitor, options):
    field = open_field("gtk3-password", options, monitor)
    try:
        wait_until(lambda: monitor.state()["password"], 30, "the input method to know the password field", interval=0.1)
        mark = monitor.mark()
        keyboard.type("hunter2 vireot")
        # Every key still reaches the field: the input method forwards them unseen.
        wait_until(lambda: field.text() == "hunter2 vireot", 30,
                   f"the password field to hold the typed text (it holds {field.text()!r})")
        if monitor.state()["text"]:
            raise Failure("the input method kept the password field's text")
        if monitor.find(lambda line: "detected" in line or "Process" in line or "hunter" in line, mark):
            raise Failure("a password field's keys reached the buffer")
    finally:
        field.stop()


def access(monitor):
    mark = monitor.mark()
    monitor.send("permissions")
    monitor.wait_for("✅ Accessibility permission already granted", 30, mark)
    monitor.wait_for("ℹ️ Input access: KDE's input method", 30, mark)


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--type", required=True)
    arguments.add_argument("--qt-field", required=True)
    arguments.add_argument("--only")
    options = arguments.parse_args()

    chat, chat_url = chat_service()
    monitor = InputMethod(Path(os.environ["XDG_RUNTIME_DIR"]) / "vireot-im-monitor")
    keyboard = Keyboard(options.type)
    failures = []
    try:
        monitor.wait_for("ready", 60)
        monitor.send(f"chat {chat_url}/reply/v1/chat/completions")
        cases = [
            ("gtk3", lambda: replaced("gtk3", keyboard, monitor, options)),
            ("gtk4", lambda: replaced("gtk4", keyboard, monitor, options)),
            ("qt6", lambda: replaced("qt6", keyboard, monitor, options)),
            ("gtk3-earlier", lambda: replaced("gtk3-earlier", keyboard, monitor, options)),
            ("password", lambda: password(keyboard, monitor, options)),
            ("access", lambda: access(monitor)),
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
    except Failure as failure:
        failures.append(str(failure))
    finally:
        monitor.stop()
        chat.stop()
    for failure in failures:
        print(f"FAILED {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
