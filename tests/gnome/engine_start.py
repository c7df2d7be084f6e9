#!/usr/bin/python3
"""Choosing the Vireot input source while Vireot is not running starts Vireot.

Runs inside the session of tests/gnome/gnomeshell, started with the Vireot binary so that its
IBus component, as Vireot makes it for its install step, is in a folder the daemon reads. The
source is chosen as GNOME does (the daemon's global engine); the daemon starts the component's
command, and the Vireot it starts must serve the engine: it owns the component's name on the
IBus bus, and the daemon's choice succeeds. Choosing the source again hands over to that same
Vireot: no second one stays.

  engine_start.py --vireot PATH

Exit status 0 when it did, 1 with the reason otherwise.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

COMPONENT = "app.vireot.Vireot.IBus"
ENGINE = "vireot-us"


class Failure(Exception):
    pass


def wait_until(condition, timeout, what, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def vireot_processes(binary):
    """The processes of this user running the binary, by process id."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.stat(f"/proc/{entry}").st_uid != os.getuid():
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().split(b"\0")
        except OSError:
            continue
        if arguments and os.path.realpath(arguments[0].decode(errors="replace")) == binary:
            state = open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()[0]
            if state != "Z":
                found.append(int(entry))
    return found


def ibus(*arguments, timeout=60):
    return subprocess.run(["ibus", *arguments], capture_output=True, text=True, timeout=timeout)


def owned(address):
    """Whether some process owns Vireot's component name on the IBus bus."""
    result = subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.DBus",
                             "--object-path", "/org/freedesktop/DBus", "--method",
                             "org.freedesktop.DBus.NameHasOwner", COMPONENT],
                            capture_output=True, text=True, timeout=30)
    return result.returncode == 0 and "true" in result.stdout


def choose(address, engine):
    """Makes the engine the daemon's global one, as GNOME's input source switch does."""
    result = subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.IBus",
                             "--object-path", "/org/freedesktop/IBus", "--method",
                             "org.freedesktop.IBus.SetGlobalEngine", engine],
                            capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise Failure(f"the daemon refused the engine {engine}: {result.stdout}{result.stderr}".strip())


def global_engine(address):
    result = subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.IBus",
                             "--object-path", "/org/freedesktop/IBus", "--method",
                             "org.freedesktop.DBus.Properties.Get", "org.freedesktop.IBus", "GlobalEngine"],
                            capture_output=True, text=True, timeout=30)
    return result.stdout if result.returncode == 0 else ""


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--vireot", required=True)
    options = arguments.parse_args()
    binary = os.path.realpath(options.vireot)

    started = []
    address = None
    try:
        listed = ibus("list-engine").stdout
        if ENGINE not in listed:
            raise Failure(f"the daemon does not list {ENGINE} (the session's component did not reach it)")
        if vireot_processes(binary):
            raise Failure("a Vireot already runs in this session")
        address = ibus("address").stdout.strip()
        if owned(address):
            raise Failure("something already serves Vireot's component")
        choose(address, "xkb:us::eng")

        choose(address, ENGINE)
        pids = wait_until(lambda: vireot_processes(binary), 60, "the daemon to start Vireot")
        started = list(pids)
        print(f"==> the daemon started Vireot (process {pids})", flush=True)
        wait_until(lambda: owned(address), 60, "the started Vireot to serve its IBus component")
        current = global_engine(address)
        if f"'{ENGINE}'" not in current:
            raise Failure(f"the daemon's engine is not {ENGINE}: {current}")

        # Choosing it again reaches the same Vireot: no second one stays.
        choose(address, "xkb:us::eng")
        choose(address, ENGINE)
        if not owned(address) or vireot_processes(binary) != pids:
            raise Failure(f"after choosing again: {vireot_processes(binary)} run, the component is "
                          f"{'' if owned(address) else 'not '}served")
        print("==> choosing again reached the same Vireot", flush=True)

        # It was the started Vireot that served the component: when it quits, nobody does.
        choose(address, "xkb:us::eng")
        for pid in pids:
            os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not vireot_processes(binary), 30, "the started Vireot to quit")
        wait_until(lambda: not owned(address), 30, "the component to go with the started Vireot")
        return 0
    except Failure as failure:
        print(f"FAILED {failure}", file=sys.stderr)
        return 1
    finally:
        if address:
            try:
                choose(address, "xkb:us::eng")
            except Failure:
                pass
        for pid in started + [p for p in vireot_processes(binary) if p not in started]:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            wait_until(lambda: not vireot_processes(binary), 30, "Vireot to quit")
        except Failure:
            for pid in vireot_processes(binary):
                os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    sys.exit(main())
