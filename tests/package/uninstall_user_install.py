#!/usr/bin/python3
"""scripts/uninstall takes back what scripts/install-desktop-entry registered, in temporary XDG
folders: afterwards no file there names or mentions Vireot, and mimeapps.list holds what it held
before, another handler chosen for vireotmac: since included. With --keyring the sign-in goes from
a real keyring (gnome-keyring-daemon on a private session bus); another application's stays.

    uninstall_user_install.py BINARY
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
INSTALL = ROOT / "scripts" / "install-desktop-entry"
UNINSTALL = ROOT / "scripts" / "uninstall"
APP_ID = "app.vireot.Vireot"
BINARY = None

# Another program's choices, which neither step may change.
FOREIGN_LIST = """[Default Applications]
x-scheme-handler/https=firefox-esr.desktop
text/plain=org.gnome.TextEditor.desktop

[Added Associations]
x-scheme-handler/vireotmac=other-handler.desktop;
"""


class UserFolders:
    def __init__(self):
        self.root = tempfile.TemporaryDirectory(prefix="vireot-uninstall-")
        base = Path(self.root.name)
        self.data, self.config = base / "data", base / "config"
        self.config.mkdir()
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("IBUS_COMPONENT_PATH", "IBUS_ADDRESS", "XDG_CURRENT_DESKTOP")}
        self.env.update(HOME=str(base / "home"), XDG_DATA_HOME=str(self.data), XDG_CONFIG_HOME=str(self.config),
                        XDG_CACHE_HOME=str(base / "cache"), QT_QPA_PLATFORM="offscreen",
                        DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus",
                        # only these folders: a package installed meanwhile (the package test's)
                        # registers a vireotmac handler for every user
                        XDG_DATA_DIRS=str(base / "system-data"), XDG_CONFIG_DIRS=str(base / "system-config"))
        (self.config / "mimeapps.list").write_text(FOREIGN_LIST)

    def run(self, *arguments, check=True):
        return subprocess.run([str(a) for a in arguments], env=self.env, check=check, capture_output=True,
                              text=True, timeout=120)

    def mentions_of_vireot(self):
        """Files named after Vireot, or naming its entry or its binary."""
        found = []
        for folder in (self.data, self.config):
            for path in folder.rglob("*"):
                content = path.read_bytes() if path.is_file() else b""
                if "vireot" in path.name.lower() or APP_ID.encode() in content or BINARY.encode() in content:
                    found.append(str(path))
        return found


class Uninstall(unittest.TestCase):
    def setUp(self):
        self.folders = UserFolders()
        self.addCleanup(self.folders.root.cleanup)
        self.folders.run(INSTALL, BINARY)
        # what the install step registered, so that its absence afterwards means something
        self.assertTrue((self.folders.data / "applications" / f"{APP_ID}.desktop").exists())
        self.assertTrue((self.folders.data / "applications" / f"{APP_ID}.InputMethod.desktop").exists())
        self.assertTrue((self.folders.data / "ibus" / "component" / "vireot.xml").exists())
        self.assertTrue((self.folders.config / "environment.d" / "60-vireot-ibus.conf").exists())
        self.assertIn(f"x-scheme-handler/vireotmac={APP_ID}.desktop",
                      (self.folders.config / "mimeapps.list").read_text())

    def test_nothing_is_left(self):
        self.folders.run(UNINSTALL)
        self.assertEqual(self.folders.mentions_of_vireot(), [])
        self.assertEqual((self.folders.config / "mimeapps.list").read_text(), FOREIGN_LIST)
        self.assertEqual(self.folders.run("xdg-mime", "query", "default", "x-scheme-handler/vireotmac").stdout.strip(),
                         "")

    def test_a_handler_chosen_since_stays(self):
        self.folders.run("xdg-mime", "default", "other-handler.desktop", "x-scheme-handler/vireotmac")
        chosen = (self.folders.config / "mimeapps.list").read_text()
        self.folders.run(UNINSTALL)
        self.assertEqual((self.folders.config / "mimeapps.list").read_text(), chosen)
        self.assertFalse((self.folders.data / "applications" / f"{APP_ID}.desktop").exists())


class PrivateKeyring:
    """dbus-daemon and gnome-keyring-daemon (unlocked with a known password) of this test alone."""

    def __init__(self, env):
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        runtime = Path(env["HOME"], "runtime")
        runtime.mkdir(parents=True, mode=0o700)
        env["XDG_RUNTIME_DIR"] = str(runtime)
        self.keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env)
        self.keyring.stdin.write(b"vireot-test-password")
        self.keyring.stdin.close()
        deadline = time.monotonic() + 10
        while subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                              "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets"],
                             env=env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError("the Secret Service did not appear on the private bus")
            time.sleep(0.05)

    def stop(self):
        for process in (self.keyring, self.bus):
            process.terminate()
            process.wait(10)
        self.bus.stdout.close()


class UninstallKeyring(unittest.TestCase):
    def test_the_sign_in_goes_another_stays(self):
        folders = UserFolders()
        self.addCleanup(folders.root.cleanup)
        keyring = PrivateKeyring(folders.env)
        self.addCleanup(keyring.stop)

        def store(server, secret):
            # as QtKeychain stores a text secret
            subprocess.run(["secret-tool", "store", "--label", server, "server", server, "user", "clerkDeviceToken",
                            "type", "plaintext"], input=secret, text=True, env=folders.env, check=True, timeout=30)

        def lookup(server):
            return folders.run("secret-tool", "lookup", "server", server, "user", "clerkDeviceToken",
                               check=False).stdout

        store(APP_ID, "vireot-device-token")
        store("app.example.Other", "other-device-token")
        self.assertEqual(lookup(APP_ID), "vireot-device-token")
        folders.run(UNINSTALL, "--keyring")
        self.assertEqual(lookup(APP_ID), "")
        self.assertEqual(lookup("app.example.Other"), "other-device-token")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    for tool in ("xdg-mime", "secret-tool", "gnome-keyring-daemon", "dbus-daemon"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: scripts/setup installs it")
    unittest.main(verbosity=2)
