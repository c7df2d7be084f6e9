#!/usr/bin/python3
"""The demo scenario on KDE Plasma's compositor (KWin on Wayland), driven as a person would.

Runs inside the session of tests/kde/kwinsession, started with no input method. Vireot is
installed as a user installs it (scripts/install-desktop-entry: its desktop entries, KDE's input
method entry among them), the stand-in chat service and the stand-in Clerk Frontend API listen on
the loopback ports a build of tests/e2e/build-app was configured with, with a demo user. Then, as
a KDE user has it:
- the user starts Vireot: no tray, so its main window opens; KWin serves it no input method yet,
  so its input access names KDE's step, picking Vireot in System Settings › Virtual Keyboard;
- the user picks Vireot there: kwinrc's [Wayland] InputMethod names Vireot's entry and KWin is
  told as the settings module tells it (KConfig's change notification on the session bus). KWin
  starts the entry's `vireot --input-method`, which takes over from the running Vireot and opens
  its main window;
- keys typed through KWin's fake input (tests/kde/kde_type): the email, Return, the password,
  Return, Space on the monitoring toggle; a GTK 3 field of another application (no input method
  module set) and "thanks for the update vireot" typed into it. The field must end up holding
  the stand-in's reply, and the stand-in must have been asked in reply mode.

KWin keeps the output of the input method it starts to itself: the entry picked runs the
installed entry's command under tests/kde/logged, so that Vireot's activity log can be followed
from a file of the runtime folder. The log is printed as it comes; with --shots, a screenshot of
the whole workspace is taken through KWin's org.kde.KWin.ScreenShot2 after each step. Everything
started here is stopped at the end.

  demo_scenario.py --app BUILD_DIR --type KDE_TYPE [--shots DIR]
  demo_scenario.py --screenshot PATH     (the screenshot taker's part: PATH.png)

Exit status 0 when the reply replaced the typed text, 1 with the reason otherwise.
"""

import argparse
import configparser
import os
import select
import struct
import subprocess
import sys
import time
import zlib
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import kde_test  # noqa: E402  the fields and how they are opened in the session
import scenario  # noqa: E402  the scenario the desktops share: stand-ins, sign-in, switch, field check
from scenario import Failure, LineReader, read_env, say, wait_until  # noqa: E402

RUNTIME = Path(os.environ.get("XDG_RUNTIME_DIR", "/nonexistent"))
# KWin's screenshots are for programs whose desktop entry names the interface, found by their
# executable: the demo's screenshots are taken by a copy of the interpreter of its own, granted
# so as a screenshot tool's package grants it (a one-time consent), and nothing else is.
SCREENSHOT_TAKER = Path(os.environ.get("HOME", "/nonexistent")) / ".local" / "bin" / "vireot-demo-screenshots"
LOG_NAME = "vireot.log"
# Keys pressed by name, by their evdev codes.
KEY_CODES = {"Return": 28, "space": 57, "Tab": 15, "Escape": 1}
# QImage's formats of 32 bits per pixel in which KWin hands over its pixels (byte order in
# memory on a little-endian machine: B, G, R, A).
QIMAGE_32_BIT = {4, 5, 6}


class KWinKeyboard:
    """Keys typed through KWin's fake input interface, as tests/kde/kde_type sends them."""

    def __init__(self, program):
        self.program = program

    def type(self, text):
        subprocess.run([self.program, text], check=True, timeout=60)

    def press(self, name):
        subprocess.run([self.program, "-k", str(KEY_CODES[name])], check=True, timeout=60)


def png(width, height, rows):
    """PNG bytes of RGBA rows (no filter)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


class KWinScreenshots:
    """The whole workspace through org.kde.KWin.ScreenShot2 CaptureWorkspace: KWin writes the
    raw pixels into a pipe when it next paints, saved here as PNG. KWin answers only a program
    whose desktop entry lists the interface (see SCREENSHOT_TAKER)."""

    def __init__(self, folder):
        self.folder = folder
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def take(self, name):
        reading, writing = os.pipe()
        fds = Gio.UnixFDList.new()
        index = fds.append(writing)
        os.close(writing)
        try:
            try:
                reply, _ = self.bus.call_with_unix_fd_list_sync(
                    "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
                    GLib.Variant("(a{sv}h)", ({"include-cursor": GLib.Variant("b", False)}, index)),
                    GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 30000, fds, None)
            except GLib.Error as error:
                raise Failure(f"KWin refused the screenshot: {error.message}") from error
            meta = reply.unpack()[0]
            width, height, stride = meta.get("width", 0), meta.get("height", 0), meta.get("stride", 0)
            if meta.get("format") not in QIMAGE_32_BIT or not width or stride < width * 4:
                raise Failure(f"KWin's screenshot comes in a form not read here: {meta}")
            data = bytearray()
            deadline = time.monotonic() + 20
            while len(data) < stride * height and time.monotonic() < deadline:
                if select.select([reading], [], [], 0.5)[0]:
                    chunk = os.read(reading, 1 << 20)
                    if not chunk:
                        break
                    data += chunk
        finally:
            os.close(reading)
        if len(data) < stride * height:
            raise Failure(f"KWin sent {len(data)} of the screenshot's {stride * height} bytes")
        rows = []
        for y in range(height):
            row = bytearray(data[y * stride:y * stride + width * 4])
            row[0::4], row[2::4] = row[2::4], row[0::4]  # B, G, R, A to R, G, B, A
            if meta["format"] == 4:
                row[3::4] = b"\xff" * width  # RGB32: the fourth byte means nothing
            rows.append(bytes(row))
        target = self.folder / f"{name}.png"
        target.write_bytes(png(width, height, rows))
        return target


def allow_screenshots():
    """The demo's screenshot taker (SCREENSHOT_TAKER) granted KWin's screenshot interface by a
    desktop entry, in the service database before KWin asks."""
    SCREENSHOT_TAKER.parent.mkdir(parents=True, exist_ok=True)
    SCREENSHOT_TAKER.write_bytes(Path(os.path.realpath(sys.executable)).read_bytes())
    SCREENSHOT_TAKER.chmod(0o755)
    applications = Path(os.environ["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "vireot-demo-screenshots.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Vireot demo screenshots\n"
        f"Exec={SCREENSHOT_TAKER}\nNoDisplay=true\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
    subprocess.run(["kbuildsycoca5"], capture_output=True, timeout=120)


class FollowedLog(LineReader):
    """The lines of a file another process appends to, as they come (LineReader's interface)."""

    def run(self, path):
        wait_until(lambda: Path(path).exists(), 120, f"{path} to be written")
        with open(path, "rb") as stream:
            rest = b""
            while True:
                chunk = stream.read()
                if not chunk:
                    time.sleep(0.02)
                    continue
                rest += chunk
                *lines, rest = rest.split(b"\n")
                for raw in lines:
                    line = raw.decode("utf-8", "replace")
                    with self.lock:
                        self.lines.append(line)
                    if self.echo:
                        self.echo(line)


class QuietField(kde_test.Field):
    """The field's reports kept for the waits, not printed: the demo prints the activity log."""

    def _add(self, line):
        with self.lock:
            self.lines.append(line)


def show(line):
    # The debug lines of the input method and the focus tracker are for the waits, and Qt's own
    # warnings for a look at the file: neither is the activity log.
    if not line.startswith(("vireot.", "qt.")):
        print(f"    {line}", flush=True)


class KdeScenario(scenario.DesktopScenario):
    FAILURES = (Failure, kde_test.Failure)
    PICK_AFTER_SIGN_IN = True

    def __init__(self, app, shots, keyboard_program):
        super().__init__(app, shots)
        self.keyboard_program = keyboard_program
        self.app_id = read_env(self.app / "stand-ins.env")["APP_ID"]
        self.binary = self.app / "app" / "vireot"
        self.log = None

    def prepare(self):
        if self.shots:
            allow_screenshots()
        self.unlock_keyring()
        self.keyboard = KWinKeyboard(self.keyboard_program)
        subprocess.run([self.keyboard_program], check=True, timeout=60)  # the interface is there
        say("Vireot installed as a user installs it (its desktop entries)")
        subprocess.run([str(ROOT / "scripts" / "install-desktop-entry"), str(self.binary), self.app_id],
                       check=True, timeout=120, stdout=subprocess.DEVNULL)

    def take_screenshot(self, name):
        taken = subprocess.run([str(SCREENSHOT_TAKER), __file__, "--screenshot", str(self.shots / name)],
                               capture_output=True, text=True, timeout=60)
        if taken.returncode != 0:
            raise Failure(taken.stderr.strip().splitlines()[-1] if taken.stderr.strip() else "no screenshot")
        return taken.stdout.strip()

    def start_vireot(self):
        say(f"the user starts Vireot ({self.binary}) on KWin's Wayland display; its activity log follows")
        env = kde_test.plain_env(QT_QPA_PLATFORM="wayland")
        process = subprocess.Popen([str(self.binary)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=env, preexec_fn=scenario.die_with_parent)
        self.processes.append(("vireot", process))
        self.vireot = process
        log = LineReader(process.stdout, lambda line: print(f"    {line}", flush=True))
        self.wait_for_main_window(log)
        return log

    def choose_input_method(self, log):
        """Signed in, the switch is tried first: KWin serves Vireot no input method yet, so it
        does not start, and the main window and the log name KDE's step. The user takes it, as
        Vireot's own window says: picks Vireot in System Settings › Virtual Keyboard, whose
        module writes kwinrc's [Wayland] InputMethod and announces the change; KWin starts the
        entry's program as its input method at once, which takes over and finds the sign-in."""
        start = log.count()
        say("press Space on the monitoring toggle: KWin serves Vireot no input method yet")
        self.keyboard.press("space")
        log.wait_for('"Vireot" in System Settings › Virtual Keyboard', 60, start)
        time.sleep(0.5)
        self.screenshot("kde-step")
        installed = Path(os.environ["XDG_DATA_HOME"]) / "applications" / f"{self.app_id}.InputMethod.desktop"
        entry = configparser.ConfigParser(interpolation=None, strict=False)
        entry.optionxform = str
        entry.read(installed, encoding="utf-8")
        command = entry["Desktop Entry"]["Exec"]
        if not command.endswith(" --input-method") or entry["Desktop Entry"].get("X-KDE-Wayland-VirtualKeyboard") != "true":
            raise Failure(f"the installed input method entry {installed} is not KWin's kind: Exec={command!r}")
        # The same command, its output kept in a file of the runtime folder (KWin keeps it to itself).
        picked = installed.with_name(f"{self.app_id}.InputMethod.demo.desktop")
        entry["Desktop Entry"]["Exec"] = (f"{ROOT / 'tests' / 'kde' / 'logged'} {LOG_NAME} /usr/bin/env "
                                          '"QT_LOGGING_RULES=vireot.waylandim.debug=true;vireot.atspi.debug=true" '
                                          f"{command}")
        entry["Desktop Entry"]["NoDisplay"] = "true"
        with open(picked, "w", encoding="utf-8") as file:
            entry.write(file, space_around_delimiters=False)

        say('pick "Vireot" in System Settings › Virtual Keyboard: kwinrc [Wayland] InputMethod, '
            "and KConfig's change notification to KWin")
        kwinrc_path = Path(os.environ["XDG_CONFIG_HOME"]) / "kwinrc"
        kwinrc = configparser.ConfigParser(interpolation=None, strict=False)
        kwinrc.optionxform = str
        kwinrc.read(kwinrc_path, encoding="utf-8")
        if not kwinrc.has_section("Wayland"):
            kwinrc.add_section("Wayland")
        kwinrc["Wayland"]["InputMethod"] = str(picked)
        with open(kwinrc_path, "w", encoding="utf-8") as file:
            kwinrc.write(file, space_around_delimiters=False)
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.emit_signal(None, "/kwinrc", "org.kde.kconfig.notify", "ConfigChanged",
                        GLib.Variant("(a{saay})", ({"Wayland": [b"InputMethod"]},)))
        bus.flush_sync(None)

        # KWin's Vireot takes over: the one the user started quits in order.
        self.log = FollowedLog(RUNTIME / LOG_NAME, show)
        try:
            status = self.vireot.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure("the Vireot the user started did not give way to the one KWin started") from None
        if status != 0:
            raise Failure(f"the Vireot the user started ended with status {status} when KWin's took over")
        say("the Vireot the user started gave way to the one KWin started; its activity log follows")
        self.vireot = None
        self.log.wait_for("input method bound", 60)
        self.wait_for_main_window(self.log, signed_in=True)
        return self.log

    def open_field(self):
        """A GTK 3 window with one field and no input method module set. Typing starts once KWin
        has activated Vireot for it and Vireot knows the field has the focus (until then keys
        count as typed into Vireot's own window)."""
        mark = self.log.count()
        field = QuietField("gtk3 field", kde_test.field_command("gtk3", None), kde_test.plain_env())
        self.fields.append(field)
        field.wait_for("focus", 90)
        self.log.wait_for("vireot.waylandim: activate", 60, mark)
        wait_until(lambda: self.log.find(lambda line: f"focus reported: pid {field.process.pid} " in line, mark),
                   60, "Vireot to know the field has the focus")
        return field

    def vireot_gone(self):
        for process in Path("/proc").iterdir():
            try:
                command = (process / "cmdline").read_bytes().split(b"\0")
            except OSError:
                continue
            if b"--input-method" in command and any(word.endswith(b"/vireot") for word in command):
                return None
        return "the Vireot KWin started is no longer running"

    def explain_failure(self):
        if self.log:
            with self.log.lock:
                tail = self.log.lines[-60:]
            print("Vireot's log, last lines:", *tail, sep="\n    ", file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", help="a build directory made by tests/e2e/build-app")
    parser.add_argument("--type", help="tests/kde/kde_type, built")
    parser.add_argument("--shots", help="folder for a screenshot of each step")
    parser.add_argument("--screenshot", metavar="PATH", help="only take one screenshot, PATH.png (the demo's taker)")
    args = parser.parse_args()
    if args.screenshot:
        try:
            print(KWinScreenshots(Path(args.screenshot).parent).take(Path(args.screenshot).name), flush=True)
            return 0
        except Failure as failure:
            sys.exit(str(failure))
    if not (args.app and args.type):
        parser.error("--app and --type are needed")
    if not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("demo_scenario.py: WAYLAND_DISPLAY is not set (run it with tests/kde/kwinsession run)")
    return scenario.run_desktop_demo(KdeScenario(args.app, args.shots, args.type), "demo_scenario.py")


if __name__ == "__main__":
    sys.exit(main())
