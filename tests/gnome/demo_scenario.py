#!/usr/bin/python3
"""The demo scenario on GNOME Shell (Wayland, no X11), driven as a person would drive it.

Runs inside the session of tests/gnome/gnomeshell. Starts the stand-in chat service and the
stand-in Clerk Frontend API on the loopback ports a build of tests/e2e/build-app was configured
with, a demo user, and that build of Vireot. GNOME shows no tray, so Vireot opens its main
window, which offers the sign-in panel with the email field focused. Then, with keys typed
through Mutter's RemoteDesktop interface only: the email, Return, the password, Return; the
Vireot input source chosen as the user picks it in Settings; Space on the monitoring toggle
(which takes the focus after sign-in); a text field in another application (GTK 3) and
"thanks for the update vireot" typed into it. The field must end up holding the stand-in's
reply, and the stand-in must have been asked in reply mode.

Vireot's activity log (its standard output) is printed as it comes; with --shots, a screenshot
of the whole screen is taken through the desktop portal after each step. Screenshots are allowed
in the portal's permission store first, as a user's one-time consent would, so that no dialog
takes the keyboard. Everything started here is stopped at the end.

  demo_scenario.py --app BUILD_DIR [--shots DIR]

Exit status 0 when the reply replaced the typed text, 1 with the reason otherwise.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import urllib.parse
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import ibus_fields  # noqa: E402  the GTK field and how it is opened in the session
import scenario  # noqa: E402  the scenario the desktops share: stand-ins, sign-in, switch, field check
from remote_desktop import RemoteKeyboard  # noqa: E402
from scenario import Failure, LineReader, say, wait_until  # noqa: E402

ENGINE_PREFIX = "vireot-"
# Either helper module's failure ends the scenario with its reason.
FAILURES = (Failure, ibus_fields.Failure)


class PortalScreenshots:
    """Screenshots of the whole screen through org.freedesktop.portal.Screenshot, as Vireot
    takes them on Wayland: the portal saves a file and answers with its address on a request
    object; the file is moved into the shots folder."""

    def __init__(self, folder):
        self.folder = folder
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.requests = 0

    def take(self, name):
        self.requests += 1
        token = f"vireot_demo_{os.getpid()}_{self.requests}"
        sender = self.bus.get_unique_name()[1:].replace(".", "_")
        request = f"/org/freedesktop/portal/desktop/request/{sender}/{token}"
        loop = GLib.MainLoop()
        answer = {}

        def on_response(_bus, _sender, _path, _interface, _signal, parameters):
            answer["code"], answer["results"] = parameters.unpack()
            loop.quit()

        # Subscribed before asking, so that a quick answer is not missed.
        subscription = self.bus.signal_subscribe(None, "org.freedesktop.portal.Request", "Response", request,
                                                 None, Gio.DBusSignalFlags.NONE, on_response)
        timeout = None
        try:
            options = {"handle_token": GLib.Variant("s", token), "interactive": GLib.Variant("b", False)}
            self.bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                               "org.freedesktop.portal.Screenshot", "Screenshot",
                               GLib.Variant("(sa{sv})", ("", options)), GLib.VariantType("(o)"),
                               Gio.DBusCallFlags.NONE, 120000, None)
            timeout = GLib.timeout_add_seconds(120, loop.quit)
            loop.run()
        except GLib.Error as error:
            raise Failure(f"the portal refused the screenshot: {error.message}") from error
        finally:
            self.bus.signal_unsubscribe(subscription)
            if timeout and "code" not in answer:
                GLib.source_remove(timeout)
        if answer.get("code") != 0:
            raise Failure(f"the portal gave no screenshot (response {answer.get('code')})")
        source = Path(urllib.parse.unquote(urllib.parse.urlparse(answer["results"]["uri"]).path))
        target = self.folder / f"{name}.png"
        shutil.move(str(source), target)
        return target


def allow_screenshots():
    """The user's one-time consent to the portal's screenshots, given beforehand: Vireot's access
    check and the demo's own pictures then need no dialog, which would take the keyboard."""
    # The portal is started by the bus: it needs the display, and the desktop's name to pick
    # GNOME's implementation.
    subprocess.run(["dbus-update-activation-environment", f"WAYLAND_DISPLAY={os.environ['WAYLAND_DISPLAY']}",
                    "XDG_CURRENT_DESKTOP=GNOME"], check=True, timeout=60)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
                  "org.freedesktop.impl.portal.PermissionStore", "SetPermission",
                  GLib.Variant("(sbssas)", ("screenshot", True, "screenshot", "", ["yes"])),
                  None, Gio.DBusCallFlags.NONE, 60000, None)


def global_engine():
    result = subprocess.run(["ibus", "engine"], capture_output=True, text=True, timeout=60)
    return result.stdout.strip()


class GnomeScenario(scenario.DesktopScenario):
    FAILURES = FAILURES

    def __init__(self, app, shots):
        super().__init__(app, shots)
        self.portal = None
        self.engine_log = None
        self.engine_name = None

    def prepare(self):
        allow_screenshots()
        if self.shots:
            self.portal = PortalScreenshots(self.shots)
        self.unlock_keyring()
        self.keyboard = RemoteKeyboard()
        self.keyboard.press("Shift_L")  # the virtual keyboard's first key can be lost

    def take_screenshot(self, name):
        return self.portal.take(name)

    def start_vireot(self):
        """The real Vireot as the session starts it: Wayland, no input method module for its own
        windows. The engine's and the focus tracker's debug lines (their own stream, not shown)
        tell when a field is served and when Vireot knows it has the focus."""
        binary = self.app / "app" / "vireot"
        say(f"Vireot ({binary}) on GNOME's Wayland display; its activity log follows")
        env = dict(os.environ, QT_QPA_PLATFORM="wayland",
                   QT_LOGGING_RULES="vireot.ibus.debug=true;vireot.atspi.debug=true")
        env.pop("QT_IM_MODULE", None)
        process = subprocess.Popen([str(binary)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env, preexec_fn=scenario.die_with_parent)
        self.processes.append(("vireot", process))
        self.vireot = process
        self.engine_log = LineReader(process.stderr)
        log = LineReader(process.stdout, lambda line: print(f"    {line}", flush=True))
        self.wait_for_main_window(log)
        return log

    def choose_input_method(self, log):
        self.choose_input_source()
        return log

    def explain_failure(self):
        if self.engine_log:
            # What the engine and the focus tracker saw last: the keys of the demo's sentence, no
            # more (the credentials go to Vireot's own window, never through the input method).
            with self.engine_log.lock:
                tail = self.engine_log.lines[-60:]
            print("Vireot's focus reports:", *self.focus_reports(), sep="\n    ", file=sys.stderr, flush=True)
            print("Vireot's engine and focus tracker, last lines:", *tail, sep="\n    ", file=sys.stderr, flush=True)

    def choose_input_source(self):
        """The Vireot input source made the daemon's engine, as the user picks it among the input
        sources; chosen again until it stays (the shell may give the keyboard back to its own
        source at a moment of its own) and this Vireot serves it. A daemon still naming the
        source of an earlier Vireot takes the same name as nothing to do: the plain layout's
        source comes first then, as when the user switches sources."""
        engines = subprocess.run([str(self.app / "app" / "vireot"), "--ibus-engines"], capture_output=True,
                                 text=True, timeout=60).stdout
        name = self.engine_name = engines.split("<name>", 1)[1].split("</name>", 1)[0]
        plain = "xkb:" + engines.split("<layout>", 1)[1].split("</layout>", 1)[0] + "::eng"
        say(f"choose the input source {name}")

        def served():
            return self.engine_log.find(lambda line: "create engine" in line and ENGINE_PREFIX in line)

        def settled():
            if not (global_engine().startswith(ENGINE_PREFIX) and served()):
                if not served():
                    subprocess.run(["ibus", "engine", plain], capture_output=True, timeout=60)
                subprocess.run(["ibus", "engine", name], capture_output=True, timeout=60)
                return False
            time.sleep(0.5)  # the shell's restoring comes within moments
            return global_engine().startswith(ENGINE_PREFIX)

        wait_until(settled, 60, "the Vireot input source to stay chosen", interval=0.5)

    def open_field(self):
        """A GTK 3 window with one field. Typing starts once Vireot's engine serves the field (the
        first key after a field appears can be lost otherwise) and Vireot knows the field has the
        focus (the news of it empties the buffer; until then keys count as typed into Vireot's
        own window). The shell may give the keyboard back to its own input source as the window
        takes the focus: the Vireot source is chosen again then, as the user would."""
        mark = self.engine_log.count()
        field = ibus_fields.Field("gtk3 field", ibus_fields.field_command("gtk3", None), ibus_fields.field_env("gtk3"))
        self.fields.append(field)
        field.wait_for("focus", 90)

        def served():
            with self.engine_log.lock:
                lines = [line for line in self.engine_log.lines[mark:]
                         if "vireot.ibus: focus in " in line
                         or ("vireot.ibus: focus out " in line and line.endswith(" true"))
                         or ("vireot.ibus: global engine " in line and ENGINE_PREFIX not in line)]
            # The daemon's latest word: the field's focus given to a Vireot engine, not taken
            # away since, nor another source chosen since.
            return bool(lines) and "vireot.ibus: focus in " in lines[-1]

        def focus_known():
            # The reports come in a burst as the window maps: the last names the field's program.
            reports = self.focus_reports(mark)
            return bool(reports) and f"focus reported: pid {field.process.pid} " in reports[-1]

        def ready():
            if not global_engine().startswith(ENGINE_PREFIX):
                say(f"the shell gave the keyboard back to its own source: choose {self.engine_name} again")
                subprocess.run(["ibus", "engine", self.engine_name], capture_output=True, timeout=60)
                return False
            if not (served() and focus_known()):
                return False
            seen = self.engine_log.count()
            time.sleep(0.5)  # the shell's restoring comes within moments of the focus
            return self.engine_log.count() == seen or (served() and focus_known()
                                                       and global_engine().startswith(ENGINE_PREFIX))

        wait_until(ready, 60, "the Vireot engine to serve the field and Vireot to know its focus", interval=0.2)
        return field

    def focus_reports(self, start=0):
        with self.engine_log.lock:
            return [line for line in self.engine_log.lines[start:] if "focus reported:" in line]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="a build directory made by tests/e2e/build-app")
    parser.add_argument("--shots", help="folder for a screenshot of each step")
    args = parser.parse_args()
    if not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("demo_scenario.py: WAYLAND_DISPLAY is not set (run it with tests/gnome/gnomeshell run)")
    return scenario.run_desktop_demo(GnomeScenario(args.app, args.shots), "demo_scenario.py")


if __name__ == "__main__":
    sys.exit(main())
