#!/usr/bin/python3
"""The IBus route on KDE Plasma: Vireot's IBus engine reached through the toolkits' IBus modules
(GTK_IM_MODULE=ibus), on a KWin that runs no input method of its own.

Runs inside the session of tests/kde/kwinsession. Starts an IBus daemon of the session, the
stand-in chat service and the engine with the keyboard monitor (vireot_ibus_monitor, which makes
a Vireot source the daemon's engine), opens a GTK 3 field with the IBus module, types into it
through KWin's fake input and checks that the field ends up holding the reply.

  ibus_modules.py --monitor PATH --type PATH
"""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from kde_test import (REPLY, TYPED, Child, Failure, Field, Keyboard, chat_service, field_command,  # noqa: E402
                      plain_env, say, wait_until)


def engine_state(monitor):
    mark = monitor.mark()
    monitor.send("state")
    line = monitor.wait_for("state ", 30, mark)
    return json.loads(line[len("state "):])


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--monitor", required=True)
    arguments.add_argument("--type", required=True)
    options = arguments.parse_args()

    address = f"unix:path={os.environ['XDG_RUNTIME_DIR']}/ibus-vireot"
    os.environ["IBUS_ADDRESS"] = address
    daemon = subprocess.Popen(["ibus-daemon", "--panel", "disable", "--config", "disable", "--address", address],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    chat, chat_url = chat_service()
    monitor = field = None
    try:
        wait_until(lambda: subprocess.run(["ibus", "address"], capture_output=True).returncode == 0, 60,
                   "the IBus daemon")
        monitor = Child("vireot", [options.monitor, "--chat", f"{chat_url}/reply/v1/chat/completions"],
                        dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        monitor.wait_for("ready", 60)
        field = Field("gtk3", field_command("gtk3", None), plain_env(GTK_IM_MODULE="ibus"))
        field.wait_for("focus", 60)

        def served():
            state = engine_state(monitor)
            if not state["global"].startswith("vireot-"):
                monitor.send("select")
                return False
            return state["focused"]

        wait_until(served, 30, "the engine to serve the field", interval=0.2)
        mark = monitor.mark()
        Keyboard(options.type).type(TYPED)
        wait_until(lambda: field.text() == REPLY, 30, f"the field to hold {REPLY!r} (it holds {field.text()!r})")
        monitor.wait_for("✅ Input method text replacement completed", 30, mark)
        say("gtk3 through the IBus module: passed")
        return 0
    except Failure as failure:
        print(f"FAILED {failure}", file=sys.stderr)
        return 1
    finally:
        for child in (field, monitor):
            if child:
                child.stop()
        chat.stop()
        daemon.terminate()
        daemon.wait(timeout=15)


if __name__ == "__main__":
    sys.exit(main())
