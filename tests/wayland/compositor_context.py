#!/usr/bin/python3
"""The window in front and the screen near the caret from the compositor itself, on a headless
KWin or sway started for this file (the session script in $VIREOT_SESSION, its state folder in
$VIREOT_SESSION_STATE; started, used and stopped here).

Inside the session, with the driver (vireot_compositor_context: the compositor's window source
with the accessibility bus behind it, smart mode's context detector, the compositor's screen
capture with Tesseract):
  - front: a GTK 3 window and then a Qt 6 window are reported in front with their app id, title
    and pid; a new title is followed; closing the Qt window reports the GTK one again;
  - smart: a window whose program names itself a mail client makes smart mode pick the email
    reply;
  - on KWin, a report of another program than KWin is refused, and the window script is
    unloaded when the driver ends;
  - capture: the text shown in the screen's top left corner is read around a caret under it.
    On KWin, ScreenShot2 first refuses (no desktop entry names the driver), then, with the entry
    scripts/install-desktop-entry writes for a program, grants.

  compositor_context.py --desktop kde|sway --driver PATH --gtk-window PATH --qt-window PATH

Exit status 0 when every case passed, 1 with the reasons otherwise.
"""

import argparse
import json
import os
import queue
import re
import subprocess
import sys
import threading
import time

POST = "Launching our new coffee roaster today"
WORDS = ["launching", "coffee", "roaster"]


class Failure(Exception):
    pass


def say(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


class Child:
    """A program whose standard output is read line by line in the background."""

    def __init__(self, name, command, env=None):
        self.name = name
        self.lines = []
        self.queue = queue.Queue()
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, env=env)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))
            self.queue.put(line.rstrip("\n"))

    @property
    def pid(self):
        return self.process.pid

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_for(self, prefix, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.queue.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if line.startswith(prefix):
                return line[len(prefix):]
        raise Failure(f"{self.name} did not print {prefix!r} within {timeout} s; last lines: {self.lines[-8:]}")

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


def ask(driver, command, prefix, timeout=30):
    driver.send(command)
    return json.loads(driver.wait_for(prefix, timeout))


def wait_for_window(driver, want, timeout=30):
    """Asks for the window in front until it matches every key of `want`."""
    end = time.monotonic() + timeout
    seen = None
    while time.monotonic() < end:
        seen = ask(driver, "window", "window ")
        if all(seen.get(key) == value for key, value in want.items()):
            return seen
        time.sleep(0.2)
    raise Failure(f"the window in front stayed {seen}, not {want}")


def front(driver, options):
    gtk = Child("gtk", [sys.executable, options.gtk_window, "--app-id", "org.vireot.FrontGtk", "--title", "Front GTK"])
    qt = None
    try:
        gtk.wait_for("shown", 30)
        wait_for_window(driver, {"answering": True, "appId": "org.vireot.FrontGtk", "title": "Front GTK",
                                 "pid": gtk.pid})
        gtk.send("title Renamed GTK")
        wait_for_window(driver, {"title": "Renamed GTK", "pid": gtk.pid})
        qt = Child("qt", [options.qt_window, "Front Qt"], dict(os.environ, QT_QPA_PLATFORM="wayland"))
        qt.wait_for("shown", 30)
        name = os.path.basename(options.qt_window)
        wait_for_window(driver, {"appId": name, "title": "Front Qt", "pid": qt.pid})
        qt.stop()
        qt = None
        wait_for_window(driver, {"appId": "org.vireot.FrontGtk", "title": "Renamed GTK", "pid": gtk.pid})
    finally:
        if qt:
            qt.stop()
        gtk.stop()


def smart(driver, options):
    mail = Child("mail", [sys.executable, options.gtk_window, "--app-id", "thunderbird", "--title", "Inbox"])
    try:
        mail.wait_for("shown", 30)
        wait_for_window(driver, {"appId": "com.mozilla.thunderbird", "pid": mail.pid})
        found = ask(driver, "smart", "smart ")
        if found["type"] != "email":
            raise Failure(f"smart mode chose {found} for a mail client's window")
    finally:
        mail.stop()


def read_post(driver, options):
    post = Child("post", [sys.executable, options.gtk_window, "--app-id", "org.vireot.Post", "--title", "Post",
                          "--text", POST])
    try:
        post.wait_for("shown", 30)
        wait_for_window(driver, {"appId": "org.vireot.Post", "pid": post.pid})
        # A caret under the text, in the top left corner: its anchor is (200, 200). Read around the
        # middle of the screen instead, the text's first word is out of reach.
        driver.send("caret 199 180 2 20")
        driver.wait_for("caret set", 10)
        # KWin looks at the installed entries again a moment after they changed.
        end = time.monotonic() + 30
        while True:
            access = ask(driver, "access", "access ", 60)
            if access["granted"] and access["flag"] and access["attempt"] and not access["problem"]:
                break
            if time.monotonic() > end:
                raise Failure(f"with the compositor's capture allowed the check says {access}")
            time.sleep(0.5)
        mark = len(driver.lines)
        driver.send("capture")
        text = json.loads(driver.wait_for("result ", 120))["text"]
        missing = [word for word in WORDS if word not in text.lower()]
        if missing:
            raise Failure(f"the capture read {text!r}, without {missing}")
        # Read in the first band around the caret, not by a fallback to the whole screen.
        log = driver.lines[mark:]
        for expected in ("📍 Cursor anchor: (200, 200)", "✅ Cursor-based OCR extracted"):
            if not any(expected in line for line in log):
                raise Failure(f"the log does not say {expected!r}: {log}")
    finally:
        post.stop()


def bus_call(*arguments):
    return subprocess.run(["gdbus", "call", "--session", *arguments], capture_output=True, text=True, timeout=30)


def kde_forged(driver, options):
    """Only KWin names the window in front: a report from another program on the session bus
    is refused and changes nothing."""
    gtk = Child("gtk", [sys.executable, options.gtk_window, "--app-id", "org.vireot.Real", "--title", "Real"])
    try:
        gtk.wait_for("shown", 30)
        wait_for_window(driver, {"appId": "org.vireot.Real", "pid": gtk.pid})
        names = bus_call("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                         "--method", "org.freedesktop.DBus.ListNames").stdout
        reached = 0
        for name in sorted(set(re.findall(r"':[0-9.]+'", names))):
            name = name.strip("'")
            pid = bus_call("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                           "org.freedesktop.DBus.GetConnectionUnixProcessID", name).stdout
            if f"({driver.pid}," not in pid.replace(" ", "").replace("uint32", ""):
                continue
            forged = bus_call("--dest", name, "--object-path", "/app/vireot/ActiveWindow", "--method",
                              "app.vireot.ActiveWindow.Report", "thunderbird", "thunderbird", "", "Inbox",
                              str(os.getpid()))
            if forged.returncode == 0:
                raise Failure(f"a report from {os.getpid()} was taken: {forged.stdout}")
            reached += "AccessDenied" in forged.stderr
        if reached != 1:
            raise Failure(f"the driver's window object was not found on the bus (refusals: {reached})")
        wait_for_window(driver, {"appId": "org.vireot.Real", "pid": gtk.pid}, timeout=5)
        if script_loaded(driver) != "(true,)":
            raise Failure(f"KWin does not list the window script vireot-window-{driver.pid}")
    finally:
        gtk.stop()


def script_loaded(driver):
    return bus_call("--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                    "org.kde.kwin.Scripting.isScriptLoaded", f"vireot-window-{driver.pid}").stdout.strip()


def kde_permission(driver, options):
    """ScreenShot2 refuses a program no desktop entry names, and grants it once the entry the
    install step writes names it (KWin finds a new entry without being told)."""
    access = ask(driver, "access", "access ", 60)
    if access["granted"] or access["attempt"] or "X-KDE-DBUS-Restricted-Interfaces" not in access["problem"]:
        raise Failure(f"without a desktop entry KWin's check says {access}")
    subprocess.run([options.install_entry, os.path.realpath(options.driver), "org.vireot.ContextDriver"],
                   check=True, timeout=60, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def inside(options):
    driver = Child("driver", [options.driver], dict(os.environ, OMP_THREAD_LIMIT="1"))
    failures = []
    try:
        driver.wait_for("ready", 60)
        cases = [("front", front), ("smart", smart)]
        if options.desktop == "kde":
            cases += [("kde-forged", kde_forged), ("kde-permission", kde_permission)]
        cases.append(("capture", read_post))
        for name, case in cases:
            say(name)
            try:
                case(driver, options)
                say(f"{name}: passed")
            except Failure as failure:
                say(f"{name}: FAILED: {failure}")
                failures.append(f"{name}: {failure}")
    except Failure as failure:
        failures.append(str(failure))
    finally:
        driver.stop()
    if options.desktop == "kde":
        # The script is KWin's only while the driver runs.
        if script_loaded(driver) != "(false,)":
            failures.append("the window script is still loaded after the driver ended")
    for failure in failures:
        print(f"FAILED {failure}", file=sys.stderr)
    return 1 if failures else 0


def outside(options):
    session = os.environ["VIREOT_SESSION"]
    state = os.environ["VIREOT_SESSION_STATE"]
    subprocess.run([session, "start", state], check=True, timeout=180)
    try:
        here = os.path.abspath(__file__)
        install = os.path.join(os.path.dirname(here), "..", "..", "scripts", "install-desktop-entry")
        result = subprocess.run([session, "run", state, sys.executable, here, "--inside", "--desktop", options.desktop,
                                 "--driver", options.driver, "--gtk-window", options.gtk_window,
                                 "--qt-window", options.qt_window, "--install-entry", os.path.realpath(install)],
                                timeout=170)
        return result.returncode
    finally:
        subprocess.run([session, "stop", state], check=False, timeout=60)


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--desktop", choices=["kde", "sway"], required=True)
    arguments.add_argument("--driver", required=True)
    arguments.add_argument("--gtk-window", required=True)
    arguments.add_argument("--qt-window", required=True)
    arguments.add_argument("--install-entry")
    arguments.add_argument("--inside", action="store_true")
    options = arguments.parse_args()
    return inside(options) if options.inside else outside(options)


if __name__ == "__main__":
    sys.exit(main())
