#!/usr/bin/python3
"""The demo scenario on sway (wlroots, Wayland only), driven as a person would drive it.

Runs inside the session of tests/sway/swaysession, set up as the README's sway section says: the
IBus daemon started with the session (no panel), the toolkits given their IBus modules. The
stand-in chat service and the stand-in Clerk Frontend API listen on the loopback ports a build
of tests/e2e/build-app was configured with, with a demo user. Then, as a sway user has it:
- the user starts Vireot (GTK_IM_MODULE, QT_IM_MODULE, IBUS_ENABLE_SYNC_MODE and
  IBUS_ADDRESS_FILE in its environment, as in every program of the session): no tray, so its
  main window opens with the email field focused;
- keys typed by a virtual keyboard with the standard keymap (tests/sway/sway_keyboard): the
  email, Return, the password, Return, Space on the monitoring toggle. Nothing lists input
  sources on sway: Vireot makes its own engine the daemon's as monitoring starts, in place of
  the layout engine the user had;
- a GTK 3 field of another application (on its IBus module) and "thanks for the update vireot"
  typed into it. The field must end up holding the stand-in's reply, and the stand-in must have
  been asked in reply mode.

Vireot's activity log (its standard output) is printed as it comes; with --shots, a screenshot
of the whole output is taken with grim after each step (sway hands screen copies to any client:
no consent to give). Everything started here is stopped at the end.

  demo_scenario.py --app BUILD_DIR --keyboard SWAY_KEYBOARD [--shots DIR]

Exit status 0 when the reply replaced the typed text, 1 with the reason otherwise.
"""

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "gnome"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import ibus_fields  # noqa: E402  the GTK field and how it tells its text
import scenario  # noqa: E402  the scenario the desktops share: stand-ins, sign-in, switch, field check
from scenario import Failure, LineReader, say, wait_until  # noqa: E402

ENGINE_PREFIX = "vireot-"
# The engine the user had before Vireot's: IBus's own engine of the US layout.
BEFORE = "xkb:us::eng"
# The README's sway set-up: what the login gives every program of the session.
IBUS_MODULES = {"GTK_IM_MODULE": "ibus", "QT_IM_MODULE": "ibus", "IBUS_ENABLE_SYNC_MODE": "1"}


def global_engine():
    result = subprocess.run(["ibus", "engine"], capture_output=True, text=True, timeout=30)
    return result.stdout.strip()


def set_global_engine(name):
    """As a user's choice reaches the daemon (`ibus engine NAME` would also run setxkbmap, for X11)."""
    address = subprocess.run(["ibus", "address"], capture_output=True, text=True, timeout=30, check=True).stdout.strip()
    subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.IBus", "--object-path",
                    "/org/freedesktop/IBus", "--method", "org.freedesktop.IBus.SetGlobalEngine", name],
                   check=True, timeout=30, stdout=subprocess.DEVNULL)


def session_env(**extra):
    env = dict(os.environ, **IBUS_MODULES)
    env.setdefault("IBUS_ADDRESS_FILE", str(Path(os.environ["XDG_RUNTIME_DIR"]) / "ibus-address"))
    env.update(extra)
    return env


class QuietField(ibus_fields.Field):
    """The field's reports kept for the waits, not printed: the demo prints the activity log."""

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.lines.append(line)


class SwayKeyboard:
    """Keys of a virtual keyboard with the standard keymap (tests/sway/sway_keyboard), one for
    the whole scenario: each new keyboard on the seat hands the focused window the keyboard focus
    anew."""

    def __init__(self, program):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        preexec_fn=scenario.die_with_parent)
        self.expect("ready")

    def expect(self, word):
        line = self.process.stdout.readline().strip()
        if line != word:
            raise Failure(f"the virtual keyboard answered {line!r}, not {word!r}")

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        self.expect("done")

    def type(self, text):
        self.send(f"type {text}")

    def press(self, name):
        self.send(f"key {name}")

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class SwayScenario(scenario.DesktopScenario):
    FAILURES = (Failure, ibus_fields.Failure)
    # Switching on is what makes Vireot's engine the daemon's: it comes after the sign-in.
    PICK_AFTER_SIGN_IN = True

    def __init__(self, app, shots, keyboard_program):
        super().__init__(app, shots)
        self.keyboard_program = keyboard_program
        self.engine_log = None

    def prepare(self):
        say(f"the user's own engine before Vireot: {BEFORE}")
        set_global_engine(BEFORE)
        self.unlock_keyring()
        self.keyboard = SwayKeyboard(self.keyboard_program)

    def take_screenshot(self, name):
        target = self.shots / f"{name}.png"
        taken = subprocess.run(["grim", str(target)], capture_output=True, text=True, timeout=60)
        if taken.returncode != 0:
            raise Failure(f"grim took no screenshot: {taken.stderr.strip() or taken.returncode}")
        return target

    def start_vireot(self):
        """The real Vireot as a sway user starts it, in the session's environment with the IBus
        modules. The engine's and the focus tracker's debug lines (their own stream, not shown)
        tell when a field is served and when Vireot knows it has the focus."""
        binary = self.app / "app" / "vireot"
        say(f"the user starts Vireot ({binary}) on sway's Wayland display; its activity log follows")
        env = session_env(QT_QPA_PLATFORM="wayland",
                          QT_LOGGING_RULES="vireot.ibus.debug=true;vireot.atspi.debug=true")
        process = subprocess.Popen([str(binary)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env, preexec_fn=scenario.die_with_parent)
        self.processes.append(("vireot", process))
        self.vireot = process
        self.engine_log = LineReader(process.stderr)
        log = LineReader(process.stdout, lambda line: print(f"    {line}", flush=True))
        self.wait_for_main_window(log)
        return log

    def choose_input_method(self, log):
        say("sway lists no input sources: nothing to pick, Vireot chooses its engine as it is switched on")
        return log

    def switch_on(self, log):
        super().switch_on(log)
        wait_until(lambda: global_engine().startswith(ENGINE_PREFIX), 30,
                   f"Vireot to make its engine the daemon's (it uses {global_engine()!r})", interval=0.2)
        say(f"the daemon's engine is now Vireot's: {global_engine()}")

    def open_field(self):
        """A GTK 3 window with one field, on GTK's IBus module. Typing starts once Vireot's engine
        serves the field (the first key after a field appears can be lost otherwise) and Vireot
        knows the field has the focus (until then keys count as typed into Vireot's own window)."""
        mark = self.engine_log.count()
        field = QuietField("gtk3 field", ibus_fields.field_command("gtk3", None), session_env())
        self.fields.append(field)
        field.wait_for("focus", 90)

        def served():
            with self.engine_log.lock:
                lines = [line for line in self.engine_log.lines[mark:]
                         if "vireot.ibus: focus in " in line
                         or ("vireot.ibus: focus out " in line and line.endswith(" true"))]
            return bool(lines) and "vireot.ibus: focus in " in lines[-1]

        def focus_known():
            reports = self.focus_reports(mark)
            return bool(reports) and f"focus reported: pid {field.process.pid} " in reports[-1]

        wait_until(lambda: served() and focus_known(), 60,
                   "the Vireot engine to serve the field and Vireot to know its focus", interval=0.2)
        time.sleep(0.2)  # the window's burst of focus news settles
        return field

    def focus_reports(self, start=0):
        with self.engine_log.lock:
            return [line for line in self.engine_log.lines[start:] if "focus reported:" in line]

    def explain_failure(self):
        if self.engine_log:
            # What the engine and the focus tracker saw last: the keys of the demo's sentence, no
            # more (the credentials go to Vireot's own window, never through the input method).
            with self.engine_log.lock:
                tail = self.engine_log.lines[-60:]
            print(f"the daemon's engine: {global_engine()!r}", file=sys.stderr, flush=True)
            print("Vireot's engine and focus tracker, last lines:", *tail, sep="\n    ", file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="a build directory made by tests/e2e/build-app")
    parser.add_argument("--keyboard", required=True, help="tests/sway/sway_keyboard, built")
    parser.add_argument("--shots", help="folder for a screenshot of each step")
    args = parser.parse_args()
    if not os.environ.get("WAYLAND_DISPLAY") or not os.environ.get("SWAYSOCK"):
        sys.exit("demo_scenario.py: WAYLAND_DISPLAY or SWAYSOCK is not set (run it with tests/sway/swaysession run)")
    return scenario.run_desktop_demo(SwayScenario(args.app, args.shots, args.keyboard), "demo_scenario.py")


if __name__ == "__main__":
    sys.exit(main())
