#!/usr/bin/python3
"""Vireot end to end, driven as a person would drive it.

On the X display in DISPLAY (a window manager must run there) this starts a system tray
(trayer), the stand-in chat service and the stand-in Clerk Frontend API on the loopback ports a
build of tests/e2e/build-app was configured with, a demo user, a text field in another
application (tests/x11/gtk_entry.py) and that build of Vireot. Then, with xdotool only: click
Vireot's tray icon, type the email and the password into the popover (Return moves on, Return
signs in), switch monitoring on (Space on the toggle, which takes the focus after sign-in), click
into the other application's field and type "thanks for the update vireot". The field must end
up holding the stand-in's reply, and the stand-in must have been asked in reply mode.

With --no-tray there is no tray, as on stock GNOME: Vireot's launch opens its main window,
where the user signs in (the email field has the keyboard), switches monitoring on and, after
the reply, signs out again; then Vireot is started a second time with a launcher's activation
token and startup id, and the running Vireot must bring its main window to the front with them.

Vireot's activity log (its standard output) is printed as it comes; with --shots, a screenshot
of the whole screen is saved after each step. Everything started here is stopped at the end.

  scenario.py --app BUILD_DIR [--binary PATH] [--shots DIR] [--rebuild-if-ports-taken] [--no-tray]
              [--measure-idle SECONDS --report FILE]

With --binary, that Vireot is run (an installed package of the build, say) instead of the build's
own; the stand-ins still listen on the build's ports.

With --measure-idle it also writes Vireot's resident memory (once switched on, and after the
reply) and its CPU time and thread wake-ups over SECONDS with nobody typing to FILE (JSON), for
scripts/bench.

Exit status 0 when the reply replaced the typed text, 1 with the reason otherwise.

DesktopScenario below is the same scenario on a Wayland desktop without a tray, as a module for
the desktops' own scripts (tests/gnome/demo_scenario.py, tests/kde/demo_scenario.py), which
supply the keyboard, the screenshots, Vireot's start, the input method's choice and the field.
"""

import argparse
import base64
import ctypes
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from http.server import ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "servers"))
import chat_server  # noqa: E402  the stand-ins' own request handlers, served on our ports
import clerk_fapi  # noqa: E402

EMAIL = "demo@example.com"
PASSWORD = "correct horse battery"
TYPED = "thanks for the update vireot"
KEYWORD = "vireot"
NO_TRAY = "🪟 No system tray on this desktop: opening the main window"
EXPECTED_INPUT = "thanks for the update"
REPLY = "Sounds good, see you at 5! 👍"  # the chat stand-in's reply mode, trimmed

LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


class Failure(Exception):
    pass


def say(text):
    print(f"==> {text}", flush=True)


def die_with_parent():
    """Children end with this driver even when it is killed outright."""
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def wait_until(condition, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


class LineReader:
    """Collects a child's standard output line by line on a thread; optionally echoes it."""

    def __init__(self, stream, echo=None):
        self.lines = []
        self.lock = threading.Lock()
        self.echo = echo
        self.thread = threading.Thread(target=self.run, args=(stream,), daemon=True)
        self.thread.start()

    def run(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.lines.append(line)
            if self.echo:
                self.echo(line)

    def count(self):
        with self.lock:
            return len(self.lines)

    def find(self, predicate, start=0):
        with self.lock:
            for line in self.lines[start:]:
                if predicate(line):
                    return line
        return None

    def wait_for(self, text, timeout, start=0):
        return wait_until(lambda: self.find(lambda line: text in line, start), timeout, repr(text))


def xdotool(*arguments):
    result = subprocess.run(["xdotool", *map(str, arguments)], capture_output=True, text=True, timeout=20)
    if result.returncode != 0:
        raise Failure(f"xdotool {' '.join(map(str, arguments))} failed: {result.stderr.strip()}")
    return result.stdout.strip()


def window_info(window):
    """(viewable, x, y, width, height) of a window, on the root's coordinates."""
    result = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True, timeout=10)
    fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(.*)$", result.stdout, re.M))
    try:
        return (fields["Map State"] == "IsViewable", int(fields["Absolute upper-left X"]),
                int(fields["Absolute upper-left Y"]), int(fields["Width"]), int(fields["Height"]))
    except (KeyError, ValueError):
        return None


def tray_icon():
    """The centre of Vireot's icon in the tray (a small viewable window of its class), once it
    has stayed put for a moment: the tray lays its icons out again as they arrive."""
    def find():
        result = subprocess.run(["xdotool", "search", "--class", "^vireot$"], capture_output=True, text=True)
        for window in result.stdout.split():
            info = window_info(window)
            if info and info[0] and 8 <= info[3] <= 64 and 8 <= info[4] <= 64:
                return info[1] + info[3] // 2, info[2] + info[4] // 2
        return None

    first = find()
    if first is None:
        return None
    time.sleep(0.3)
    return first if find() == first else None


def visible_window(title):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True, text=True)
    windows = result.stdout.split()
    return windows[0] if windows else None


def active_window():
    result = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
    return result.stdout.strip()


def post_json(url, body):
    request = urllib.request.Request(url, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.load(answer)


def get_json(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return json.load(answer)


def read_env(path):
    values = {}
    for line in path.read_text().splitlines():
        name, _, value = line.partition("=")
        values[name] = value
    return values


def resident_kb(pid):
    """Resident memory in kB from /proc/PID/smaps_rollup: the total (Rss), its proportional share
    (Pss: pages shared with other processes counted in part) and its anonymous part; beside them
    where the resident pages lie, from /proc/PID/smaps: shared libraries, the heap and other
    anonymous memory, other files (fonts, caches), and the five libraries holding the most."""
    rollup = Path(f"/proc/{pid}/smaps_rollup").read_text()
    figures = {name: int(re.search(rf"^{name}:\s+(\d+) kB", rollup, re.M).group(1))
               for name in ("Rss", "Pss", "Anonymous")}
    parts = {"libraries": 0, "heap": 0, "other_anonymous": 0, "other_files": 0}
    by_library = {}
    mapping = None
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        fields = line.split()
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            mapping = fields[5] if len(fields) > 5 else ""
        elif fields and fields[0] == "Rss:" and mapping is not None:
            kb = int(fields[1])
            if re.search(r"\.so(\.|$)", mapping):
                parts["libraries"] += kb
                name = Path(mapping).name
                by_library[name] = by_library.get(name, 0) + kb
            elif mapping == "[heap]":
                parts["heap"] += kb
            elif mapping == "" or mapping.startswith("["):
                parts["other_anonymous"] += kb
            else:
                parts["other_files"] += kb
    figures.update(parts)
    figures["top_libraries"] = sorted(by_library.items(), key=lambda item: -item[1])[:5]
    return figures


def cpu_ticks(pid):
    """User and system time of every thread of the process, in clock ticks."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15 of stat)


def context_switches(pid):
    """Context switches of each of the process's threads, by thread id."""
    switches = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            status = (task / "status").read_text()
        except OSError:
            continue  # a thread that ended meanwhile
        switches[task.name] = sum(int(n) for n in re.findall(r"^(?:non)?voluntary_ctxt_switches:\s+(\d+)", status, re.M))
    return switches


def wakeups_between(before, after):
    """Thread wake-ups from one count to the next; threads started meanwhile count in full."""
    return sum(count - before.get(tid, 0) for tid, count in after.items())


def port_free(port):
    with socket.socket() as s:
        # as the servers bind: connections of an earlier run still closing do not count
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


class Scenario:
    def __init__(self, app, shots, idle_seconds=0, report=None, tray=True, binary=None):
        self.tray = tray
        self.app = Path(app).resolve()
        self.binary = Path(binary) if binary else self.app / "app" / "vireot"
        self.shots = Path(shots).resolve() if shots else None
        self.idle_seconds = idle_seconds
        self.report = report
        self.figures = {}
        self.processes = []  # (name, Popen), stopped in reverse order
        self.servers = []
        self.home = tempfile.TemporaryDirectory(prefix="vireot-e2e-")
        self.step = 0

    # --- what is started, and stopped again -------------------------------------------------

    def start_process(self, name, arguments, env=None, echo=None, stdin=subprocess.PIPE):
        process = subprocess.Popen(arguments, stdin=stdin, stdout=subprocess.PIPE, env=env,
                                   preexec_fn=die_with_parent)
        self.processes.append((name, process))
        return process, LineReader(process.stdout, echo)

    def stop(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                if process.stdin:
                    process.stdin.close()  # the GTK entry ends when its input closes
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes.clear()
        for server in self.servers:
            server.shutdown()
            server.server_close()
        self.servers.clear()
        self.home.cleanup()

    def serve(self, handler, port):
        server = ThreadingHTTPServer(("127.0.0.1", port), handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.servers.append(server)
        return server

    def screenshot(self, name):
        self.step += 1
        if not self.shots:
            return
        path = self.shots / f"{self.step:02d}-{name}.png"
        subprocess.run(["import", "-window", "root", str(path)], check=False, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        say(f"screenshot {path}")

    # --- the scenario ------------------------------------------------------------------------

    def run(self):
        env_values = read_env(self.app / "stand-ins.env")
        chat_port, clerk_port = int(env_values["CHAT_PORT"]), int(env_values["CLERK_PORT"])
        binary = self.binary
        if self.shots:
            self.shots.mkdir(parents=True, exist_ok=True)

        say(f"stand-in chat service on http://127.0.0.1:{chat_port}, "
            f"stand-in Clerk Frontend API on http://127.0.0.1:{clerk_port}")
        self.serve(chat_server.Handler, chat_port)
        clerk = f"http://127.0.0.1:{clerk_port}"
        self.serve(clerk_fapi.Handler, clerk_port)
        post_json(f"{clerk}/_control/users", {"email_addresses": [EMAIL], "password": PASSWORD})
        say(f"demo user {EMAIL} with password {PASSWORD!r}")

        if self.tray:
            say("a system tray at the top right (trayer)")
            self.start_process("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                          "--height", "24", "--SetDockType", "true", "--transparent", "false"],
                               stdin=subprocess.DEVNULL)
            wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "trayer"],
                                              capture_output=True, text=True).stdout.strip(), 10, "the tray")
        else:
            say("no system tray on this desktop")

        say("another application with a text field (GTK)")
        gtk_env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1", PYTHONWARNINGS="ignore")
        _, gtk = self.start_process("gtk entry", ["/usr/bin/python3", str(ROOT / "tests/x11/gtk_entry.py"), ""],
                                    env=gtk_env)
        gtk_window = gtk.wait_for("window ", 15)[len("window "):]
        # beside the main window, where there is one
        xdotool("windowmove", "--sync", gtk_window, 160 if self.tray else 760, 420)

        say(f"Vireot ({binary}); its activity log follows")
        runtime = Path(self.home.name, "runtime")
        runtime.mkdir(mode=0o700)
        vireot_env = dict(os.environ,
                          QT_QPA_PLATFORM="xcb",
                          # Its own desktop folders; no session bus, so no keyring (the session
                          # lives in memory) and the XEmbed tray
                          XDG_RUNTIME_DIR=str(runtime),
                          XDG_CONFIG_HOME=str(Path(self.home.name, "config")),
                          XDG_DATA_HOME=str(Path(self.home.name, "data")),
                          XDG_CACHE_HOME=str(Path(self.home.name, "cache")),
                          DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/vireot-demo-bus")
        self.vireot_env = vireot_env
        vireot_process, log = self.start_process("vireot", [str(binary)], env=vireot_env,
                                                 echo=lambda line: print(f"    {line}", flush=True))
        log.wait_for("👤 No user currently signed in", 20)
        if self.tray:
            icon = wait_until(tray_icon, 15, "Vireot's icon in the tray")
        else:
            icon = None
            log.wait_for(NO_TRAY, 15)
            main = wait_until(lambda: visible_window("^Vireot$"), 15, "the main window")
            xdotool("windowmove", "--sync", main, 40, 40)
            wait_until(lambda: active_window() == main, 10, "the main window to take the keyboard")
            time.sleep(1.0)  # let the view settle its focus
        self.screenshot("desktop")
        if self.idle_seconds:
            self.figures["rss_launch"] = resident_kb(vireot_process.pid)
        # Started once, under its own name, with the environment it was given (programs it starts
        # inherit the user's own OpenMP settings).
        name = Path(f"/proc/{vireot_process.pid}/comm").read_text().strip()
        if name != "vireot":
            raise Failure(f"the process is named {name!r}, not 'vireot'")
        environment = Path(f"/proc/{vireot_process.pid}/environ").read_bytes().split(b"\0")
        omp = [entry for entry in environment if entry.startswith(b"OMP_")]
        given = [f"{key}={value}".encode() for key, value in vireot_env.items() if key.startswith("OMP_")]
        if sorted(omp) != sorted(given):
            raise Failure(f"Vireot's OpenMP environment is {omp}, not the {given} it was started with")

        if self.tray:
            # nobody has signed in yet: the first start opens the popover by itself
            say("the popover opens by itself with the sign-in")
            popover = wait_until(lambda: visible_window("^Vireot menu$"), 15, "the popover")
            wait_until(lambda: active_window() == popover, 10, "the popover to take the keyboard")
            time.sleep(1.0)  # let the view, built as it opened, settle its focus
            self.screenshot("popover")

        self.sign_in(clerk, log)
        if self.tray:
            # with a tray the launch opened no window: the icon is the way in
            if visible_window("^Vireot$") or log.find(lambda line: NO_TRAY in line):
                raise Failure("Vireot opened its main window although the desktop has a tray")
        if self.idle_seconds:
            time.sleep(1)
            self.figures["rss_signed_in"] = resident_kb(vireot_process.pid)
        self.switch_on(log)
        if self.idle_seconds:
            time.sleep(3)  # the recognition engine loads on a worker thread once switched on
            self.figures["rss_monitoring"] = resident_kb(vireot_process.pid)

        say("click into the other application's field and type a trigger")
        _, x, y, width, height = window_info(gtk_window)
        focused_lines = gtk.count()
        xdotool("mousemove", x + width // 2, y + height // 2, "click", "1")
        wait_until(lambda: active_window() == gtk_window, 10, "the GTK window to become active")
        gtk.wait_for("focus", 10, focused_lines)
        if self.tray:
            wait_until(lambda: not visible_window("^Vireot menu$"), 10, "the popover to close")
        message = TYPED[: -len(KEYWORD)]
        xdotool("type", "--delay", "25", message)
        wait_until(lambda: self.field_text(gtk) == message, 10, f"the field to hold {message!r}")
        self.screenshot("message")
        say(f"type the keyword {KEYWORD!r}")
        replaced = log.count()
        xdotool("type", "--delay", "25", KEYWORD)

        log.wait_for("✅ Response generated and replaced", 20, replaced)
        wait_until(lambda: self.field_text(gtk) == REPLY, 10,
                   f"the field to hold {REPLY!r} (it holds {self.field_text(gtk)!r})")
        self.screenshot("reply")

        asked = [record for record in get_json(f"http://127.0.0.1:{chat_port}/_requests")
                 if record["mode"] == "reply"]
        if len(asked) != 1:
            raise Failure(f"the chat stand-in was asked {len(asked)} times, not once")
        prompt = json.loads(base64.b64decode(asked[0]["body"]))["messages"][-1]["content"]
        if EXPECTED_INPUT not in prompt:
            raise Failure(f"the prompt does not carry the typed text: {prompt!r}")
        if vireot_process.poll() is not None:
            raise Failure(f"Vireot ended with status {vireot_process.returncode}")
        say(f"the other application's field now holds: {self.field_text(gtk)!r}")
        if self.idle_seconds:
            self.measure_idle(vireot_process.pid)
            if icon:
                self.open_settings(icon, vireot_process.pid)
        if not self.tray:
            self.sign_out_in_main_window(clerk, log)
            self.start_again(binary, gtk_window, log)
        self.end_with_sigterm(vireot_process, log, monitoring=self.tray)

    def sign_out_in_main_window(self, clerk, log):
        """Back in the main window: Shift+Tab from the monitoring toggle reaches "Sign Out", Space
        presses it; monitoring stops and the sign-in panel is back."""
        def signed_out():
            return any(r["method"] == "DELETE" and r["path"] == "/v1/client/sessions"
                       for r in get_json(f"{clerk}/_control/requests"))

        main = visible_window("^Vireot$")
        say("back to the main window: Shift+Tab to Sign Out, Space")
        start = log.count()
        xdotool("windowactivate", "--sync", main)
        wait_until(lambda: active_window() == main, 10, "the main window to become active")
        time.sleep(0.5)
        xdotool("key", "shift+Tab")
        xdotool("key", "space")
        wait_until(signed_out, 10, "the sign-out request")
        log.wait_for("Keyboard monitoring stopped", 10, start)
        time.sleep(0.5)
        self.screenshot("signed-out")

    def start_again(self, binary, gtk_window, log):
        """A second start, as a launcher makes it, while another window has the keyboard: it
        hands its token and startup id over and ends; the main window comes to the front."""
        main = visible_window("^Vireot$")
        xdotool("windowactivate", "--sync", gtk_window)
        wait_until(lambda: active_window() == gtk_window, 10, "the GTK window to become active")
        say("start Vireot again, with an activation token and a startup id")
        start = log.count()
        env = dict(self.vireot_env, XDG_ACTIVATION_TOKEN="e2e-activation-token", DESKTOP_STARTUP_ID="e2e-launch_TIME0")
        second = subprocess.run([str(binary)], env=env, stdout=subprocess.DEVNULL, timeout=20)
        if second.returncode != 0:
            raise Failure(f"the second start ended with status {second.returncode}")
        log.wait_for("🪟 Bringing the main window to the front with the activation token and startup id "
                     "of the latest start", 10, start)
        wait_until(lambda: active_window() == main, 10, "the main window to come to the front")
        startup_id = subprocess.run(["xprop", "-id", main, "_NET_STARTUP_ID"], capture_output=True,
                                    text=True).stdout.strip()
        if startup_id != '_NET_STARTUP_ID(UTF8_STRING) = "e2e-launch_TIME0"':
            raise Failure(f"the main window carries {startup_id!r}, not the second start's id")
        self.screenshot("started-again")

    def measure_idle(self, pid):
        """Memory after the reply, then CPU time and wake-ups while nobody types."""
        time.sleep(2)
        self.figures["rss_after_reply"] = resident_kb(pid)
        say(f"nobody types for {self.idle_seconds:g} s: measuring Vireot's CPU use")
        cpu_before, switches_before = cpu_ticks(pid), context_switches(pid)
        time.sleep(self.idle_seconds)
        cpu_after, switches_after = cpu_ticks(pid), context_switches(pid)
        tick_ms = 1000 / os.sysconf("SC_CLK_TCK")
        self.figures.update(idle_seconds=self.idle_seconds, tick_ms=tick_ms,
                            idle_cpu_ms=(cpu_after - cpu_before) * tick_ms,
                            idle_wakeups=wakeups_between(switches_before, switches_after))
        say(f"idle: {self.figures['idle_cpu_ms']:.0f} ms CPU, {self.figures['idle_wakeups']} wake-ups; "
            f"resident {self.figures['rss_monitoring']['Rss']} kB once on, "
            f"{self.figures['rss_after_reply']['Rss']} kB after the reply")
        Path(self.report).write_text(json.dumps(self.figures, indent=1) + "\n")

    def open_settings(self, icon, pid):
        """The tray menu's "Settings…": the main window. Its memory beside the figure with
        monitoring on is what a main window adds."""
        say("open Settings… from the tray icon's menu")
        xdotool("mousemove", *icon, "click", "3")
        time.sleep(0.5)
        xdotool("key", "Down", "Down", "Return")
        wait_until(lambda: visible_window("^Vireot$"), 15, "the main window")
        time.sleep(2)
        self.figures["rss_main_window"] = resident_kb(pid)
        self.screenshot("settings")
        Path(self.report).write_text(json.dumps(self.figures, indent=1) + "\n")

    def end_with_sigterm(self, vireot_process, log, monitoring=True):
        """As a session ends it: the monitor, if on, is stopped and Vireot exits with 0."""
        say("end Vireot with SIGTERM")
        start = log.count()
        vireot_process.terminate()
        try:
            status = vireot_process.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("Vireot did not end within 20 s of SIGTERM")
        if status != 0:
            raise Failure(f"Vireot ended with status {status} on SIGTERM")
        log.wait_for("👋 SIGTERM received: quitting Vireot", 5, start)
        if monitoring:
            log.wait_for("Keyboard monitoring stopped", 5, start)

    @staticmethod
    def field_text(gtk):
        line = None
        with gtk.lock:
            for candidate in reversed(gtk.lines):
                if candidate.startswith("text "):
                    line = candidate
                    break
        return json.loads(line[len("text "):]) if line else ""

    def sign_in(self, clerk, log):
        """Types the credentials: the popover (or, without a tray, the main window) opens with the
        email field focused, Return moves on to the password, Return there signs in."""
        def submitted():
            return any(r["method"] == "POST" and r["path"].startswith("/v1/client/sign_ins")
                       for r in get_json(f"{clerk}/_control/requests"))

        start = log.count()
        say(f"type the email {EMAIL}, Return, the password, Return")
        xdotool("type", "--delay", "15", EMAIL)
        xdotool("key", "Return")
        xdotool("type", "--delay", "15", PASSWORD)
        self.screenshot("credentials")
        xdotool("key", "Return")
        wait_until(submitted, 4, "the sign-in request")
        log.wait_for("🔗 User authenticated", 15, start)
        time.sleep(0.3)
        self.screenshot("signed-in")

    def switch_on(self, log):
        """Space on the monitoring toggle, which has the focus once the user is signed in."""
        start = log.count()
        started = "✅ Keyboard monitoring started"
        say("press Space on the monitoring toggle")
        xdotool("key", "space")
        log.wait_for(started, 5, start)
        time.sleep(0.3)
        self.screenshot("monitoring-on")



def accessible_focus(application_name):
    """The focused accessible object of the named application (AT-SPI), or None."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

    def find_focused(node, depth):
        try:
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                return node
            if depth > 40:
                return None
            for index in range(node.get_child_count()):
                child = node.get_child_at_index(index)
                found = child and find_focused(child, depth + 1)
                if found:
                    return found
        except GLib.Error:
            pass  # a part of the tree that went away meanwhile
        return None

    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_name() != application_name:
            continue
        focused = find_focused(application, 0)
        if focused:
            return focused
    return None


class DesktopScenario(Scenario):
    """The demo on a Wayland desktop without a tray (GNOME Shell, KDE Plasma), as a person plays
    it: Vireot's launch opens its main window, where the keys sign in and the monitoring toggle
    is switched on; Vireot is picked as the desktop's input method (before the sign-in, or after
    it where PICK_AFTER_SIGN_IN says); a GTK 3 field of another
    application gets "thanks for the update vireot" and must end up holding the stand-in's reply,
    asked for once in reply mode.

    What differs between desktops is supplied by a subclass: the keyboard (`self.keyboard`, with
    type(text) and press(key name), made by prepare()), the screenshots (take_screenshot), how
    Vireot starts (start_vireot), how the user picks it as the input method
    (choose_input_method) and how the other application's field is opened (open_field)."""

    # What ends a step with its reason: the subclasses' helper modules add their own.
    FAILURES = (Failure,)
    # Whether the user signs in before picking Vireot as the input method (where picking it
    # starts another Vireot, which finds the sign-in in the keyring).
    PICK_AFTER_SIGN_IN = False

    def __init__(self, app, shots):
        super().__init__(app, shots)
        self.keyboard = None
        self.fields = []
        self.vireot = None  # the Vireot process this driver started, while it runs

    # --- what a desktop supplies -----------------------------------------------------------

    def prepare(self):
        """The desktop made ready before Vireot starts; sets self.keyboard."""
        raise NotImplementedError

    def take_screenshot(self, name):
        """A screenshot of the whole screen saved as NAME.png in the shots folder; its path."""
        raise NotImplementedError

    def start_vireot(self):
        """Vireot started by the user; its activity log once the main window has the keyboard."""
        raise NotImplementedError

    def choose_input_method(self, log):
        """Vireot picked as the desktop's input method; the activity log from then on."""
        raise NotImplementedError

    def open_field(self):
        """The other application's GTK 3 field, ready for keys (text() tells what it holds)."""
        raise NotImplementedError

    def explain_failure(self):
        """What the desktop's side saw last, printed when the scenario fails."""

    def vireot_gone(self):
        """Why the Vireot serving the field is no longer running, or None while it runs."""
        if self.vireot is not None and self.vireot.poll() is not None:
            return f"Vireot ended with status {self.vireot.returncode}"
        return None

    # --- the scenario ------------------------------------------------------------------------

    def stop(self):
        for field in self.fields:
            field.stop()
        self.fields.clear()
        if self.keyboard and hasattr(self.keyboard, "close"):
            self.keyboard.close()
        self.keyboard = None
        super().stop()

    def screenshot(self, name):
        self.step += 1
        if not self.shots:
            return
        try:
            say(f"screenshot {self.take_screenshot(f'{self.step:02d}-{name}')}")
        except self.FAILURES as failure:
            say(f"no screenshot of {name}: {failure}")

    def run(self):
        env_values = read_env(self.app / "stand-ins.env")
        chat_port, clerk_port = int(env_values["CHAT_PORT"]), int(env_values["CLERK_PORT"])
        if self.shots:
            self.shots.mkdir(parents=True, exist_ok=True)
        self.prepare()

        say(f"stand-in chat service on http://127.0.0.1:{chat_port}, "
            f"stand-in Clerk Frontend API on http://127.0.0.1:{clerk_port}")
        self.serve(chat_server.Handler, chat_port)
        clerk = f"http://127.0.0.1:{clerk_port}"
        self.serve(clerk_fapi.Handler, clerk_port)
        post_json(f"{clerk}/_control/users", {"email_addresses": [EMAIL], "password": PASSWORD})
        say(f"demo user {EMAIL} with password {PASSWORD!r}")

        log = self.start_vireot()
        self.screenshot("main-window")
        if self.PICK_AFTER_SIGN_IN:
            self.sign_in(clerk, log)
            log = self.choose_input_method(log)
        else:
            log = self.choose_input_method(log)
            self.sign_in(clerk, log)
        self.switch_on(log)

        say("another application with a text field (GTK 3); type a trigger into it")
        field = self.open_field()
        message = TYPED[: -len(KEYWORD)]
        self.keyboard.type(message)
        wait_until(lambda: field.text() == message, 30, f"the field to hold {message!r}")
        self.screenshot("message")
        say(f"type the keyword {KEYWORD!r}")
        replaced = log.count()
        self.keyboard.type(KEYWORD)
        log.wait_for("✅ Input method text replacement completed", 60, replaced)
        wait_until(lambda: field.text() == REPLY, 30, f"the field to hold {REPLY!r} (it holds {field.text()!r})")
        self.screenshot("reply")

        asked = [record for record in get_json(f"http://127.0.0.1:{chat_port}/_requests")
                 if record["mode"] == "reply"]
        if len(asked) != 1:
            raise Failure(f"the chat stand-in was asked {len(asked)} times, not once")
        prompt = json.loads(base64.b64decode(asked[0]["body"]))["messages"][-1]["content"]
        if EXPECTED_INPUT not in prompt:
            raise Failure(f"the prompt does not carry the typed text: {prompt!r}")
        gone = self.vireot_gone()
        if gone:
            raise Failure(gone)
        say(f"the other application's field now holds: {field.text()!r}")

    def wait_for_main_window(self, log, start=0, signed_in=False):
        """Without a tray, Vireot's launch opens the main window, where a field takes the keyboard:
        signed out, the email field."""
        log.wait_for("👤 User already signed in" if signed_in else "👤 No user currently signed in", 60, start)
        log.wait_for(NO_TRAY, 60, start)
        focused = wait_until(lambda: accessible_focus("Vireot"), 60, "a field of Vireot's main window to take the keyboard")
        say(f"the main window's {focused.get_role_name()} {focused.get_name()!r} has the keyboard")

    def unlock_keyring(self):
        """The user's login keyring, unlocked as at login: without it the first secret stored
        asks, in a dialog, for the password of a new keyring. It replaces a keyring daemon the bus
        may have started for an earlier program of the session."""
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib

        say("the login keyring, unlocked as at login")
        keyring, _ = self.start_process("keyring", ["gnome-keyring-daemon", "--foreground", "--replace", "--unlock",
                                                    "--components=secrets"])
        keyring.stdin.write(b"demo login password")
        keyring.stdin.close()
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def owned():
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", GLib.Variant("(s)", ("org.freedesktop.secrets",)),
                                  GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 30000, None)
            return reply.unpack()[0]

        wait_until(owned, 60, "the keyring to serve secrets", interval=0.2)

    def sign_in(self, clerk, log):
        """Types the credentials: the main window opens with the email field focused, Return
        moves on to the password, Return there signs in."""
        def submitted():
            return [r for r in get_json(f"{clerk}/_control/requests")
                    if r["method"] == "POST" and r["path"].startswith("/v1/client/sign_ins")]

        start = log.count()
        say(f"type the email {EMAIL}, Return, the password, Return")
        self.keyboard.type(EMAIL)
        self.keyboard.press("Return")
        self.keyboard.type(PASSWORD)
        self.screenshot("credentials")
        self.keyboard.press("Return")
        request = wait_until(submitted, 30, "the sign-in request")[0]
        if request["form"].get("identifier") != EMAIL:
            raise Failure(f"the sign-in asked for {request['form'].get('identifier')!r}, not {EMAIL!r}")
        log.wait_for("🔗 User authenticated", 30, start)
        self.screenshot("signed-in")

    def switch_on(self, log):
        """Space on the monitoring toggle, which has the focus once the user is signed in. Vireot
        was picked as the input method after its window last checked its access: the switch
        looks again, so one press starts monitoring."""
        start = log.count()
        say("press Space on the monitoring toggle")
        self.keyboard.press("space")
        log.wait_for("✅ Keyboard monitoring started", 60, start)
        if log.find(lambda line: "❌ Cannot start" in line, start):
            raise Failure("the switch refused before it started")
        self.screenshot("monitoring-on")


def run_desktop_demo(demo, name):
    """Runs a DesktopScenario as its script's main: the exit status, the reason on failure,
    everything started stopped at the end."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(f"{name}: terminated"))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(f"{name}: hung up"))
    started = time.monotonic()
    try:
        demo.run()
    except OSError as error:
        # Above all the build's loopback ports taken by another program: tests/e2e/build-app
        # chooses new ones.
        print(f"FAILED: {error}", file=sys.stderr, flush=True)
        return 1
    except demo.FAILURES as failure:
        demo.screenshot("failure")
        demo.explain_failure()
        print(f"FAILED: {failure}", file=sys.stderr, flush=True)
        return 1
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr, flush=True)
        return 130
    finally:
        demo.stop()
    say(f"done in {time.monotonic() - started:.1f} s")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="a build directory made by tests/e2e/build-app")
    parser.add_argument("--binary", help="the Vireot to run (default: the build's own)")
    parser.add_argument("--shots", help="folder for a screenshot of each step")
    parser.add_argument("--rebuild-if-ports-taken", action="store_true",
                        help="when another program holds the build's ports, build again with new ones")
    parser.add_argument("--measure-idle", type=float, default=0, metavar="SECONDS",
                        help="after the reply, measure Vireot's memory and its CPU use over SECONDS idle")
    parser.add_argument("--report", help="with --measure-idle: the JSON file for the figures")
    parser.add_argument("--no-tray", action="store_true",
                        help="no system tray: sign in through the main window the launch opens")
    args = parser.parse_args()
    if args.measure_idle and not args.report:
        parser.error("--measure-idle needs --report")
    if args.binary and args.rebuild_if_ports_taken:
        parser.error("--rebuild-if-ports-taken builds the build's own binary, not the one --binary names")
    if not os.environ.get("DISPLAY"):
        sys.exit("scenario.py: DISPLAY is not set")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("scenario.py: terminated"))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit("scenario.py: hung up"))

    env_file = Path(args.app, "stand-ins.env")
    if args.rebuild_if_ports_taken:
        values = read_env(env_file)
        if not all(port_free(int(values[name])) for name in ("CHAT_PORT", "CLERK_PORT")):
            say("the build's loopback ports are taken: building with new ones")
            subprocess.run([str(HERE / "build-app"), "--new-ports", args.app], check=True)

    scenario = Scenario(args.app, args.shots, args.measure_idle, args.report, tray=not args.no_tray,
                        binary=args.binary)
    started = time.monotonic()
    try:
        scenario.run()
    except Failure as failure:
        scenario.screenshot("failure")
        print(f"FAILED: {failure}", file=sys.stderr, flush=True)
        return 1
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr, flush=True)
        return 130
    finally:
        scenario.stop()
    say(f"done in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
