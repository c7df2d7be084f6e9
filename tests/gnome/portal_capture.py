#!/usr/bin/python3
"""Screen text near the caret on GNOME Shell (Wayland), through the desktop portal.

Runs inside the session of tests/gnome/gnomeshell. Starts the capture driver
(vireot_portal_capture: Vireot's IBus engine, the portal screen source and access checks, the
capture chain with Tesseract), opens a GTK window with a known text just above a field, and:
  - with nothing in the portal's permission store, the access check says the user has not been
    asked yet (the first capture would ask);
  - with screenshots denied, the check says so, a capture refuses and the log gives the reason;
  - with screenshots allowed, a capture reads the known text around the field's caret, and the
    screenshot file the portal wrote is gone afterwards.

  portal_capture.py --driver PATH

Exit status 0 when every case passed, 1 with the reasons otherwise.
"""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from ibus_fields import Child, Failure, choose_vireot, say, wait_until  # noqa: E402
from remote_desktop import RemoteKeyboard  # noqa: E402

POST = "Launching our new coffee roaster today"
WORDS = ["launching", "coffee", "roaster"]

STORE = ["gdbus", "call", "--session", "--dest", "org.freedesktop.impl.portal.PermissionStore",
         "--object-path", "/org/freedesktop/impl/portal/PermissionStore", "--method"]


def store(*arguments):
    subprocess.run(STORE + list(arguments), check=False, capture_output=True, timeout=60)


def allow(answer):
    store("org.freedesktop.impl.portal.PermissionStore.SetPermission", "screenshot", "true", "screenshot", "",
          f"['{answer}']")


def forget():
    store("org.freedesktop.impl.portal.PermissionStore.DeletePermission", "screenshot", "screenshot", "")


def pictures():
    """Every PNG file in the user's home: where the shell saves the portal's screenshots."""
    home = Path(os.environ["HOME"])
    return {str(path) for path in home.rglob("*.png")}


def ask(driver, command, prefix, timeout):
    mark = driver.mark()
    driver.send(command)
    line = driver.wait_for(prefix, timeout, mark)
    return json.loads(line[line.index(prefix) + len(prefix):])


def state(driver):
    return ask(driver, "state", "state ", 30)


def not_asked(driver):
    forget()
    access = ask(driver, "access", "access ", 60)
    if access["granted"] or access["flag"] or not access["canAsk"]:
        raise Failure(f"without an answer in the store the check says {access}")
    if "has not been allowed" not in access["problem"]:
        raise Failure(f"the reason does not say the user was not asked yet: {access['problem']!r}")


def denied(driver):
    allow("no")
    access = ask(driver, "access", "access ", 60)
    if access["granted"] or access["flag"] or access["canAsk"]:
        raise Failure(f"with screenshots denied the check says {access}")
    before = pictures()
    mark = driver.mark()
    result = ask(driver, "capture", "result ", 120)
    if result["text"] != "Error: Screen recording permission required":
        raise Failure(f"a capture without access gave {result['text']!r}")
    driver.wait_for("❌ Screen recording permission required for Twitter mode", 10, mark)
    driver.wait_for("⚠️ Screen access unavailable: screenshots were denied to Vireot", 10, mark)
    if driver.find(lambda line: "Cursor-based region captured" in line, mark):
        raise Failure("the screen was captured although screenshots are denied")
    if pictures() - before:
        raise Failure(f"files left behind: {sorted(pictures() - before)}")


def wait_for_caret(driver):
    """The caret is known once the engine serves the field and the field has said where it is.
    The shell may give the keyboard back to its own source as a window opens or a notice shows:
    choose Vireot's again, as a user would."""
    def caret_known():
        now = state(driver)
        if not now["global"].startswith("vireot-"):
            driver.send("select")
            return False
        return now["focused"] and any(now["caret"].values())

    wait_until(caret_known, 60, "the engine to know the field's caret", interval=0.2)


def allowed(driver):
    allow("yes")
    # The field may have lost the keyboard for a moment since (a notice of the shell's).
    wait_for_caret(driver)
    access = ask(driver, "access", "access ", 60)
    if not access["granted"] or not access["flag"] or access["problem"]:
        raise Failure(f"with screenshots allowed the check says {access}")
    caret_before = state(driver)["caret"]
    before = pictures()
    mark = driver.mark()
    result = ask(driver, "capture", "result ", 240)
    caret_after = state(driver)["caret"]
    text = result["text"]
    missing = [word for word in WORDS if word not in text.lower()]
    if missing:
        raise Failure(f"the capture read {text!r}, without {missing}")
    # The band was read around the caret: its anchor is the caret's bottom middle (the field may
    # report its caret again meanwhile).
    anchors = {f"📍 Cursor anchor: ({int(c['x'] + c['width'] / 2)}, {c['y'] + c['height']})"
               for c in (caret_before, caret_after)}
    wait_until(lambda: driver.find(lambda line: any(anchor in line for anchor in anchors), mark), 10,
               f"one of {sorted(anchors)}")
    driver.wait_for("✅ Cursor-based OCR extracted", 10, mark)
    # The portal's file was read, then deleted.
    files = [line.split("screenshot file read and deleted:", 1)[1].strip()
             for line in driver.lines[mark:] if "screenshot file read and deleted:" in line]
    if not files:
        raise Failure("the driver did not name the screenshot file it read")
    left = [name for name in files if Path(name).exists()] + sorted(pictures() - before)
    if left:
        raise Failure(f"screenshot files left behind: {left}")


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--driver", required=True)
    options = arguments.parse_args()

    # The portal is started by the bus: it needs the display and the desktop to pick GNOME's
    # implementation.
    subprocess.run(["dbus-update-activation-environment", f"WAYLAND_DISPLAY={os.environ['WAYLAND_DISPLAY']}",
                    "XDG_CURRENT_DESKTOP=GNOME"], check=True, timeout=60)
    env = dict(os.environ, OMP_THREAD_LIMIT="1", QT_LOGGING_RULES="vireot.portal.debug=true")
    driver = Child("vireot", [options.driver], env)
    window = None
    keyboard = None
    failures = []
    try:
        driver.wait_for("ready", 120)
        # Until a person has touched the keyboard, the shell gives new windows no focus.
        keyboard = RemoteKeyboard()
        keyboard.press("Shift_L")
        choose_vireot(driver)
        window = Child("window", [sys.executable, str(HERE / "caret_window.py"), "--text", POST])
        window.wait_for("focus", 90)
        wait_for_caret(driver)
        for name, case in [("not-asked", not_asked), ("denied", denied), ("allowed", allowed)]:
            say(name)
            try:
                case(driver)
                say(f"{name}: passed")
            except Failure as failure:
                say(f"{name}: FAILED: {failure}")
                failures.append(f"{name}: {failure}")
    except Failure as failure:
        failures.append(str(failure))
    finally:
        forget()
        if window:
            window.stop()
        if keyboard:
            keyboard.close()
        driver.stop()
    for failure in failures:
        print(f"FAILED {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
