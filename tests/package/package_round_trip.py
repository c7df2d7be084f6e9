#!/usr/bin/python3
"""The Debian package, made, installed, used and purged for real on this machine.

From a build of tests/e2e/build-app (its services on the loopback stand-ins), `cpack -G DEB` makes
the package; lintian must find nothing beyond the package's own overrides; `dpkg -i` installs it.
The installed files are checked with the desktop's own tools (desktop-file-validate, appstreamcli,
man), the IBus component must start the installed binary, and the end-to-end scenario runs
against /usr/bin/vireot on the X display in DISPLAY. Then `dpkg --purge` must leave no file of the
package behind. The package is purged also when a step fails.

    package_round_trip.py E2E_BUILD_DIR

Exit status 77 (skipped) when the machine cannot take the package: not root, no dpkg, or
/usr/bin/vireot already there.
"""
import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from scenario import port_free, read_env  # noqa: E402  the end-to-end scenario's own readings
SKIP = 77
BINARY = "/usr/bin/vireot"


class Failure(Exception):
    pass


def say(text):
    print(f"==> {text}", flush=True)


def run(*arguments, check=True, **options):
    result = subprocess.run([str(a) for a in arguments], capture_output=True, text=True, **options)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(map(str, arguments))} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


def why_not_here():
    if os.geteuid() != 0:
        return "not root: dpkg cannot install the package"
    for tool in ("dpkg", "cpack", "lintian", "desktop-file-validate", "appstreamcli", "man"):
        if not shutil.which(tool):
            return f"{tool} is missing"
    if run("dpkg-query", "-W", "-f=${db:Status-Status}", "vireot", check=False).stdout == "installed":
        return "a vireot package is installed already"
    if os.path.lexists(BINARY):
        return f"{BINARY} is there already"
    return None


def make_package(app):
    """The package of the end-to-end build, on ports that are free now (it keeps them)."""
    values = read_env(app / "stand-ins.env")
    if not all(port_free(int(values[name])) for name in ("CHAT_PORT", "CLERK_PORT")):
        say("the build's loopback ports are taken: building with new ones")
        run(ROOT / "tests/e2e/build-app", "--new-ports", app)
    packages = app / "packages"
    shutil.rmtree(packages, ignore_errors=True)
    say("cpack -G DEB")
    # cpack packages what the build made: the installed files besides the binary come first
    run("cmake", "--build", app, "--target", "vireot_install_files")
    run("cpack", "-G", "DEB", cwd=app)
    debs = list(packages.glob("vireot_*.deb"))
    if len(debs) != 1:
        raise Failure(f"cpack made {[d.name for d in debs]}, not one vireot package")
    return debs[0]


def check_lintian(deb):
    say(f"lintian {deb.name}")
    # Information tags are shown but pass (README, "Install as a package", says why they stay).
    result = run("lintian", "--fail-on", "error,warning", "--display-info", deb, check=False)
    print(result.stdout + result.stderr, end="", flush=True)
    if result.returncode != 0:
        raise Failure("lintian found errors or warnings")


def check_installed(app_id):
    share = Path("/usr/share")
    say("desktop-file-validate, appstreamcli validate, man, the IBus component")
    run("desktop-file-validate", share / "applications" / f"{app_id}.desktop")
    input_method = share / "applications" / f"{app_id}.InputMethod.desktop"
    run("desktop-file-validate", input_method)
    if f"\nExec={BINARY} --input-method\n" not in input_method.read_text():
        raise Failure(f"the input method entry does not start {BINARY} as the input method:\n{input_method.read_text()}")
    run("appstreamcli", "validate", "--no-net", share / "metainfo" / f"{app_id}.metainfo.xml")
    page = run("man", "-l", share / "man/man1/vireot.1.gz", env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
    if "--ibus-component" not in page.stdout.replace("\u2010", "-"):
        raise Failure(f"the manual page renders without the options:\n{page.stdout}")
    component = (share / "ibus/component/vireot.xml").read_text()
    if f"<exec>'{BINARY}' --ibus</exec>" not in component:
        raise Failure(f"the IBus component does not start {BINARY}:\n{component}")
    entry = (share / "applications" / f"{app_id}.desktop").read_text()
    if f"\nExec={BINARY} %u\n" not in entry or f"\nIcon={app_id}\n" not in entry:
        raise Failure(f"the desktop entry does not run {BINARY} with its icon:\n{entry}")
    version = run(BINARY, "--version").stdout.strip()
    say(f"{BINARY} --version: {version}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    reason = why_not_here()
    if reason:
        print(f"skipped: {reason}", flush=True)
        return SKIP
    app = Path(sys.argv[1]).resolve()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit("package_round_trip.py: terminated"))
    installed = False
    status = 1
    app_id = read_env(app / "stand-ins.env")["APP_ID"]
    try:
        deb = make_package(app)
        check_lintian(deb)
        # what the package brings that is not here yet (files and folders): all of it goes again
        brought = [line.split()[-1][1:].rstrip("/") for line in run("dpkg-deb", "-c", deb).stdout.splitlines()]
        brought = [path for path in brought if path and not os.path.lexists(path)]
        say(f"dpkg -i {deb.name}")
        installed = True
        run("dpkg", "-i", deb, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        check_installed(app_id)

        say(f"the end-to-end scenario against {BINARY}")
        scenario = subprocess.run([sys.executable, str(ROOT / "tests/e2e/scenario.py"), "--app", str(app),
                                   "--binary", BINARY])
        if scenario.returncode != 0:
            raise Failure(f"the end-to-end scenario failed against {BINARY}")
        status = 0
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr, flush=True)
    finally:
        if installed and not purge(brought, app_id):
            status = 1
    return status


def purge(brought, app_id):
    """dpkg --purge; True when nothing of the package is left: none of the files dpkg lists for it,
    nothing of what it brought, and dpkg no longer knows it."""
    listed = run("dpkg-query", "-L", "vireot", check=False).stdout.splitlines()
    say("dpkg --purge vireot")
    result = run("dpkg", "--purge", "vireot", check=False)
    if result.returncode != 0:
        print(f"FAILED: dpkg --purge vireot:\n{result.stdout}{result.stderr}", file=sys.stderr, flush=True)
        return False
    left = [path for path in listed if path.startswith("/") and os.path.lexists(path) and not os.path.isdir(path)]
    left += [path for path in brought if os.path.lexists(path) and path not in left]
    if left:
        print(f"FAILED: the purge left {left}", file=sys.stderr, flush=True)
        return False
    # the desktop's cache of handlers, rebuilt by the purge's triggers, names the entry no more
    handlers = Path("/usr/share/applications/mimeinfo.cache")
    if handlers.exists() and f"{app_id}.desktop" in handlers.read_text():
        print(f"FAILED: {handlers} still names {app_id}.desktop", file=sys.stderr, flush=True)
        return False
    if run("dpkg", "-s", "vireot", check=False).returncode == 0:
        print("FAILED: dpkg -s vireot still knows the package after the purge", file=sys.stderr, flush=True)
        return False
    return True


if __name__ == "__main__":
    sys.exit(main())
