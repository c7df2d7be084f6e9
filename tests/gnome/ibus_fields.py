#!/usr/bin/python3
"""Vireot's IBus engine on GNOME Shell (Wayland), with real fields of other applications.

Runs inside the session of tests/gnome/gnomeshell. Starts the stand-in chat service and the
engine with the keyboard monitor (vireot_ibus_monitor), then for each case opens a real text
field (GTK 3, GTK 4, Qt 6), types into it through Mutter's RemoteDesktop interface as a person
would, and checks what the field ends up holding and what the activity log says.

  ibus_fields.py --monitor PATH --qt-field PATH [--only NAME]
  ibus_fields.py --monitor PATH --qt-field PATH --bench N [--report FILE]

With --bench it measures instead, N times in a GTK 3 field: from the trigger's last key to the
field holding the reply, and prints (and writes to FILE as JSON) the median and the worst.

Exit status 0 when every case passed, 1 with the reasons otherwise.
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SERVERS = HERE.parent / "servers"
sys.path.insert(0, str(HERE))
from remote_desktop import RemoteKeyboard  # noqa: E402

TYPED = "thanks for the update vireot"
EARLIER = "Dear Anna, "  # what a field of the "-earlier" kind holds before the typing
REPLY = "Sounds good, see you at 5! 👍"  # the chat stand-in's reply mode, trimmed


class Failure(Exception):
    pass


def say(text):
    print(f"==> {text}", flush=True)


def wait_until(condition, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


class Child:
    """A started program whose standard output is collected line by line."""

    def __init__(self, name, command, env=None):
        self.name = name
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=env)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.lines.append(line)
            print(f"[{self.name}] {line}", flush=True)

    def mark(self):
        with self.lock:
            return len(self.lines)

    def find(self, predicate, start=0):
        with self.lock:
            return next((line for line in self.lines[start:] if predicate(line)), None)

    def last(self, prefix):
        with self.lock:
            return next((line[len(prefix):] for line in reversed(self.lines) if line.startswith(prefix)), None)

    def wait_for(self, text, timeout, start=0):
        return wait_until(lambda: self.find(lambda line: text in line, start), timeout, f"{text!r} from {self.name}")

    def send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(timeout=15)
            except (subprocess.TimeoutExpired, BrokenPipeError):
                self.process.kill()
                self.process.wait()


class Field(Child):
    def text(self):
        return self.text_and_time()[0]

    def text_and_time(self):
        """The field's text and, where the field tells it, when it changed (monotonic seconds)."""
        value = self.last("text ")
        if value is None:
            return "", None
        text, end = json.JSONDecoder().raw_decode(value)
        rest = value[end:].strip()
        return text, float(rest) if rest else None

    def time_of(self, wanted):
        """When the field first held the text (monotonic seconds), None if it never did."""
        with self.lock:
            lines = [line[len("text "):] for line in self.lines if line.startswith("text ")]
        for value in lines:
            text, end = json.JSONDecoder().raw_decode(value)
            if text == wanted and value[end:].strip():
                return float(value[end:].strip())
        return None


def field_command(kind, qt_field):
    if kind == "qt6":
        return [qt_field]
    toolkit, _, variant = kind.partition("-")
    command = [sys.executable, str(HERE / "text_field.py"), toolkit]
    if variant == "password":
        command.append("--password")
    if variant == "earlier":
        command += ["--text", EARLIER]
    if variant == "mail":
        # A window of a mail application, as accessibility names it.
        command += ["--app-id", "org.mozilla.Thunderbird", "--program", "thunderbird", "--title", "Write: Re: the update"]
    return command


def field_env(kind):
    env = dict(os.environ)
    if kind == "qt6":
        # Qt 6.4 has no text-input-v3: on GNOME it reaches IBus only through its IBus module.
        env["QT_IM_MODULE"] = "ibus"
    return env


def engine_state(monitor):
    mark = monitor.mark()
    monitor.send("state")
    line = monitor.wait_for("state ", 30, mark)
    return json.loads(line[len("state "):])


def choose_vireot(monitor):
    """GNOME Shell hands a password field to the plain layout engine, and afterwards gives the
    keyboard back to the input source it knows of, at a moment of its own: choose Vireot's again,
    as a user would, until it stays chosen."""
    def chosen():
        return engine_state(monitor)["global"].startswith("vireot-")

    def settled():
        if not chosen():
            monitor.send("select")
            return False
        time.sleep(0.5)  # the shell's restoring comes within moments of the field closing
        return chosen()

    wait_until(settled, 60, "the Vireot engine to stay chosen", interval=0.5)


def open_field(kind, qt_field, monitor):
    choose_vireot(monitor)
    field = Field(kind, field_command(kind, qt_field), field_env(kind))
    try:
        field.wait_for("focus", 90)
        if kind.endswith("-password"):
            # The shell takes a password field off the Vireot engine, or the engine learns what
            # the field is: wait for either before typing.
            wait_until(lambda: (lambda s: s["password"] or not s["global"].startswith("vireot-"))(engine_state(monitor)),
                       60, "the password field to be known", interval=0.2)
            return field

        # The first key after a field appears can be lost: type only once the engine serves it.
        # A client named by the daemon: a field's own focus, not the engine being switched on.
        # The shell may give the keyboard back to its own source as the window opens: choose
        # Vireot's again, as a user would.
        def served():
            state = engine_state(monitor)
            if not state["global"].startswith("vireot-"):
                monitor.send("select")
                return False
            return state["focused"] and state["client"]

        wait_until(served, 60, f"the engine to serve the {kind} field", interval=0.2)
        return field
    except BaseException:
        # A field left open would take the keys of the next case.
        field.stop()
        raise


def replaced(kind, keyboard, monitor, options):
    field = open_field(kind, options.qt_field, monitor)
    # Only the request is replaced: what the field held before the typing stays.
    expected = (EARLIER if kind.endswith("-earlier") else "") + REPLY
    try:
        mark = monitor.mark()
        keyboard.type(TYPED)
        wait_until(lambda: field.text() == expected, 60, f"the {kind} field to hold {expected!r} (it holds {field.text()!r})")
        monitor.wait_for(f"⌫ Deleted the request before the cursor ({len(TYPED)} chars)", 30, mark)
        monitor.wait_for("✅ Input method text replacement completed", 30, mark)
        if monitor.find(lambda line: "⚠️" in line or "❌" in line, mark):
            raise Failure("the log warns although the reply was placed")
    finally:
        field.stop()


def chat_error(keyboard, monitor, options, chat_port):
    monitor.send(f"chat http://127.0.0.1:{chat_port}/status-500/v1/chat/completions")
    field = open_field("gtk3", options.qt_field, monitor)
    try:
        mark = monitor.mark()
        keyboard.type(TYPED)
        monitor.wait_for("❌", 60, mark)
        # The error may come before the field has shown every key typed: wait for them. Whatever
        # the engine would still do, it does on its own thread within moments; the field's last
        # word comes after a state round trip with the engine.
        wait_until(lambda: field.text() == TYPED, 60, f"the field to hold what was typed (it holds {field.text()!r})")
        engine_state(monitor)
        if field.text() != TYPED:
            raise Failure(f"a chat error changed the field: it holds {field.text()!r}")
        if monitor.find(lambda line: "Committed" in line, mark):
            raise Failure("a reply was committed after a chat error")
    finally:
        field.stop()
        monitor.send(f"chat http://127.0.0.1:{chat_port}/reply/v1/chat/completions")


def smart_mail(keyboard, monitor, options):
    field = open_field("gtk3-mail", options.qt_field, monitor)
    try:
        wait_until(lambda: engine_state(monitor)["application"] == "thunderbird", 60,
                   "the accessibility bus to name the mail application", interval=0.2)
        mark = monitor.mark()
        keyboard.type("thanks for the update vireoot")
        monitor.wait_for("✅ Smart routing: EMAIL context detected", 60, mark)
        monitor.wait_for("🎯 Final mode: email", 30, mark)
        wait_until(lambda: field.text() == REPLY, 60, f"the mail field to hold the reply (it holds {field.text()!r})")
    finally:
        field.stop()


def access(monitor):
    # Runs last: its one-second check logs that screen access is still missing.
    choose_vireot(monitor)
    mark = monitor.mark()
    monitor.send("permissions")
    monitor.wait_for("✅ Accessibility permission already granted", 30, mark)
    monitor.wait_for("ℹ️ Input access: IBus engine selected (vireot-us)", 30, mark)


def password(keyboard, monitor, options):
    field = open_field("gtk3-password", options.qt_field, monitor)
    try:
        # GTK may also take the field off the input method altogether; either way no key of it
        # may reach the buffer.
        mark = monitor.mark()
        keyboard.type("hunter2 vireot")
        wait_until(lambda: field.text() == "hunter2 vireot", 60, "the password field to hold the typed text")
        engine_state(monitor)
        if monitor.find(lambda line: "detected" in line or "Process" in line, mark):
            raise Failure("a password field's keys reached the buffer")
    finally:
        field.stop()


def bench(keyboard, monitor, options):
    import statistics
    samples = []
    in_field = []  # from the field showing the whole trigger to it showing the reply
    for run in range(options.bench):
        # A fresh field each time: the shell's virtual keyboard loses Control with keysym
        # typing, so the field cannot be emptied with Ctrl+A.
        field = open_field("gtk3", options.qt_field, monitor)
        try:
            mark = monitor.mark()
            keyboard.type(TYPED[:-1])
            wait_until(lambda: field.text() == TYPED[:-1], 30, "the typed text")
            start = time.monotonic()
            keyboard.type(TYPED[-1])
            wait_until(lambda: field.text() == REPLY, 30, "the reply")
            _, changed = field.text_and_time()
            samples.append((changed - start) * 1000)
            in_field.append((changed - field.time_of(TYPED)) * 1000)
            monitor.wait_for("✅ Input method text replacement completed", 30, mark)
        finally:
            field.stop()
    figures = {"runs": len(samples), "median_ms": statistics.median(samples), "worst_ms": max(samples),
               "samples_ms": samples,
               "typed_to_reply_median_ms": statistics.median(in_field), "typed_to_reply_worst_ms": max(in_field),
               "typed_to_reply_samples_ms": in_field}
    say(f"trigger key to reply in the field: median {figures['median_ms']:.1f} ms, worst {figures['worst_ms']:.1f} ms "
        f"over {len(samples)} runs; from the field showing the trigger: median "
        f"{figures['typed_to_reply_median_ms']:.1f} ms, worst {figures['typed_to_reply_worst_ms']:.1f} ms")
    if options.report:
        Path(options.report).write_text(json.dumps(figures, indent=2))


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--monitor", required=True)
    arguments.add_argument("--qt-field", required=True)
    arguments.add_argument("--only")
    arguments.add_argument("--bench", type=int)
    arguments.add_argument("--report")
    options = arguments.parse_args()

    chat = Child("chat", [sys.executable, str(SERVERS / "chat_server.py")])
    monitor = None
    keyboard = None
    failures = []
    try:
        port_line = chat.wait_for("PORT ", 30)
        chat_port = int(port_line.split()[1])
        monitor = Child("vireot", [options.monitor, "--chat", f"http://127.0.0.1:{chat_port}/reply/v1/chat/completions"],
                        dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        monitor.wait_for("ready", 120)
        keyboard = RemoteKeyboard()
        keyboard.press("Shift_L")  # the virtual keyboard's first key can be lost

        if options.bench:
            bench(keyboard, monitor, options)
            return 0
        cases = [
            ("gtk3", lambda: replaced("gtk3", keyboard, monitor, options)),
            ("gtk4", lambda: replaced("gtk4", keyboard, monitor, options)),
            ("qt6", lambda: replaced("qt6", keyboard, monitor, options)),
            ("gtk3-earlier", lambda: replaced("gtk3-earlier", keyboard, monitor, options)),
            ("chat-error", lambda: chat_error(keyboard, monitor, options, chat_port)),
            ("smart-mail", lambda: smart_mail(keyboard, monitor, options)),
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
        if keyboard:
            keyboard.close()
        if monitor:
            monitor.stop()
        chat.stop()
    for failure in failures:
        print(f"FAILED {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
