"""What the KDE tests share: started programs and files whose lines are watched, the keyboard
(tests/kde/kde_type), and the stand-in chat service. Runs inside tests/kde/kwinsession."""

import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SERVERS = HERE.parent / "servers"
TEXT_FIELD = HERE.parent / "gnome" / "text_field.py"

TYPED = "thanks for the update vireot"
REPLY = "Sounds good, see you at 5! 👍"  # the chat stand-in's reply mode, trimmed
# What a field of the "-earlier" kind holds before the typing: not ASCII, so that the field's
# byte offsets and the characters before the caret differ.
EARLIER = "Liebe Jörg, schön 👋 "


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


class Lines:
    """Lines collected from somewhere, waited for and searched."""

    def __init__(self, name):
        self.name = name
        self.lines = []
        self.lock = threading.Lock()

    def _add(self, line):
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


class Child(Lines):
    """A started program whose standard output is collected line by line."""

    def __init__(self, name, command, env=None):
        super().__init__(name)
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=env)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self._add(raw.decode("utf-8", "replace").rstrip("\n"))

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
        value = self.last("text ")
        if value is None:
            return ""
        return json.JSONDecoder().raw_decode(value)[0]


class InputMethod(Lines):
    """The input method KWin started (tests/kde/im_monitor.cpp): its log file and command pipe."""

    def __init__(self, folder):
        super().__init__("vireot")
        self.folder = Path(folder)
        wait_until(lambda: (self.folder / "commands").exists() and (self.folder / "log").exists(), 60,
                   f"the input method KWin starts to make {self.folder}")
        self.stopped = False
        threading.Thread(target=self._follow, daemon=True).start()

    def _follow(self):
        with open(self.folder / "log", "rb") as log:
            rest = b""
            while not self.stopped:
                chunk = log.read()
                if not chunk:
                    time.sleep(0.02)
                    continue
                rest += chunk
                *lines, rest = rest.split(b"\n")
                for line in lines:
                    self._add(line.decode("utf-8", "replace"))

    def send(self, line):
        with open(self.folder / "commands", "w") as pipe:
            pipe.write(line + "\n")

    def state(self):
        mark = self.mark()
        self.send("state")
        line = self.wait_for("state ", 30, mark)
        return json.loads(line[len("state "):])

    def stop(self):
        self.stopped = True


def field_command(kind, qt_field):
    if kind == "qt6":
        return [qt_field]
    toolkit, _, variant = kind.partition("-")
    command = [sys.executable, str(TEXT_FIELD), toolkit]
    if variant == "password":
        command.append("--password")
    if variant == "earlier":
        command += ["--text", EARLIER]
    return command


def plain_env(**extra):
    """The session's environment without any input method module setting, and `extra`."""
    env = {k: v for k, v in os.environ.items() if k not in ("GTK_IM_MODULE", "QT_IM_MODULE", "XMODIFIERS")}
    env.update(extra)
    return env


class Keyboard:
    def __init__(self, program):
        self.program = program

    def type(self, text):
        subprocess.run([self.program, text], check=True)


def chat_service():
    chat = Child("chat", [sys.executable, str(SERVERS / "chat_server.py")])
    port = int(chat.wait_for("PORT ", 30).split()[1])
    return chat, f"http://127.0.0.1:{port}"
