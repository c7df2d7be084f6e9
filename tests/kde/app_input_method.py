#!/usr/bin/python3
"""The built Vireot as KWin's input method: KWin starts it from the session's kwinrc with
--input-method, and it takes the connection KWin hands it (not Qt's display connection).

Runs inside the session of tests/kde/kwinsession, started with tests/kde/logged vireot.log
VIREOT --input-method, so that the application's output lands in the runtime folder. Checks that
it is the running Vireot, that KWin activates it for a GTK 3 field of another application (no
input method module set) whose keys all arrive, and that a later start hands over to it.

  app_input_method.py --vireot PATH --type PATH
"""

import argparse
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from kde_test import Failure, Field, Keyboard, field_command, plain_env, say, wait_until  # noqa: E402

RUNTIME = Path(os.environ["XDG_RUNTIME_DIR"])
LOG = RUNTIME / "vireot.log"


def log():
    return LOG.read_text(errors="replace") if LOG.exists() else ""


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--vireot", required=True)
    arguments.add_argument("--type", required=True)
    options = arguments.parse_args()
    field = None
    try:
        wait_until(lambda: (RUNTIME / "app.vireot.Vireot.instance").exists(), 60,
                   "the Vireot KWin started to be the running one")
        wait_until(lambda: "input method bound" in log(), 60, "Vireot to bind KWin's input method interface")
        field = Field("gtk3", field_command("gtk3", None), plain_env())
        field.wait_for("focus", 60)
        wait_until(lambda: "activate" in log(), 30, "KWin to activate Vireot for the field")
        Keyboard(options.type).type("hello there")
        wait_until(lambda: field.text() == "hello there", 30,
                   f"every key to reach the field through Vireot (it holds {field.text()!r})")
        # A later start hands over to the running Vireot and ends.
        later = subprocess.run([options.vireot, "vireotmac://main"], capture_output=True, timeout=60,
                               env=dict(os.environ))
        if later.returncode != 0:
            raise Failure(f"a later start did not hand over (status {later.returncode}): {later.stderr!r}")
        if not (RUNTIME / "app.vireot.Vireot.instance").exists():
            raise Failure("the running Vireot went away")
        if "WAYLAND_SOCKET" in log():
            raise Failure("the log mentions the connection's variable")
        say("the built Vireot as KWin's input method: passed")
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAILED {failure}\n--- vireot.log\n{log()}", file=sys.stderr)
        return 1
    finally:
        if field:
            field.stop()


if __name__ == "__main__":
    sys.exit(main())
