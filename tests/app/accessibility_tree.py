#!/usr/bin/python3
"""The window as a screen reader finds it, over AT-SPI.

Starts its own session bus, Xvfb and the at-spi2 bus launcher, runs the accessibility tour (the main window,
Preferences, the login sheet and the status view in turn) on the xcb platform with accessibility always on,
and reads the tree with pyatspi: every button, picker, field and table shown has a non-empty name and the role
its kind calls for, the named controls of each state are there, and Tab reaches each of them. Every process
it started is ended by its PID.

Usage: accessibility_tree.py TOUR_PROGRAM STAGE_DIR
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The controls each state must show, by accessible name, with their role (pyatspi role names).
EXPECTED = {
    "main": {
        "Country": "combo box",
        "Region": "combo box",
        "City": "combo box",
        "Points of presence": "table",
        "Area code": "text",
        "Dial string": "text",
        "Clear": "push button",
        "Bookmark": "push button",
        "Connect": "push button",
    },
    "prefs": {
        "User name": "text",
        "Password": "password text",
        "Save password": "check box",
        "OK": "push button",
        "Cancel": "push button",
        "Help": "push button",
    },
    "login": {
        "User name": "text",
        "Password": "password text",
        "Domain": "combo box",
        "Save password": "check box",
        "Continue": "push button",
        "Cancel": "push button",
    },
    "status": {
        "Redial": "push button",
        "Dial Another": "push button",
        "Disconnect": "push button",
    },
}
# Kinds of control that must carry a name.
CONTROL_ROLES = {"push button", "combo box", "text", "password text", "table", "check box", "radio button",
                 "spin button", "page tab list", "toggle button"}

started = []  # the PIDs this script started, last first when ended


def start(argv, **kwargs):
    process = subprocess.Popen(argv, **kwargs)
    started.append(process)
    return process


def descendants(pid):
    """The PIDs of every process below `pid` (read from /proc)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def stop_all():
    for process in reversed(started):
        pids = descendants(process.pid) + [process.pid]
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            process.wait()
        for pid in pids:  # the bus's own activations (the registry) go as well
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def read_line(stream, timeout):
    deadline = time.monotonic() + timeout
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise TimeoutError("no answer from the tour")
        chunk = os.read(stream.fileno(), 1)
        if not chunk:
            raise EOFError("the tour ended")
        line += chunk
    return line.decode().strip()


class Tour:
    def __init__(self, process):
        self.process = process

    def send(self, command):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()
        answer = read_line(self.process.stdout, 30)
        if answer != "ready":
            raise RuntimeError(f"{command}: {answer}")


def controls(pyatspi, node, out):
    """Every showing node below `node`, as (role name, name, node)."""
    try:
        states = node.getState()
        showing = states.contains(pyatspi.STATE_SHOWING)
        role = node.getRoleName()
        name = node.name or ""
    except Exception:  # a node that went away while being read
        return out
    if showing:
        out.append((role, name, node))
    if role in ("table", "menu bar", "menu") or (not showing and role != "application"):
        return out  # the rows of a table of POPs are many, and say nothing about the controls
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            controls(pyatspi, child, out)
    return out


def names(pyatspi, node):
    """What a screen reader may announce a control by: its name, the labels that name it (a picker's own name
    is its text on this platform: its label says what it is), and for a picker the name of its field."""
    out = set()
    if node.name:
        out.add(node.name)
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    label = relation.getTarget(i).name or ""
                    if label.strip():
                        out.add(label.strip().rstrip(":"))
        if node.getRoleName() == "combo box":
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None and child.getRoleName() == "text" and child.name:
                    out.add(child.name)
    except Exception:
        pass
    return out


def find_app(pyatspi, pid):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        time.sleep(0.2)
    raise RuntimeError("the window never appeared on the accessibility bus")


def focused(pyatspi, app):
    """The names of the focused control (a picker's field counts as the picker)."""
    for role, name, node in controls(pyatspi, app, []):
        if node.getState().contains(pyatspi.STATE_FOCUSED) and role in CONTROL_ROLES:
            out = names(pyatspi, node)
            if role == "text" and node.parent is not None and node.parent.getRoleName() == "combo box":
                out |= names(pyatspi, node.parent)
            return out
    return set()


def main():
    tour_program, stage = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "dbus-daemon"):
        if shutil.which(tool) is None:
            print(f"missing {tool}: run scripts/install-deps", file=sys.stderr)
            return 1
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not os.path.exists(launcher):
        print("missing at-spi2-core: run scripts/install-deps", file=sys.stderr)
        return 1

    home = tempfile.mkdtemp(prefix="zavro-a11y-")
    failures = []
    try:
        env = dict(os.environ)
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), TMPDIR=home, ZAVRO_PLATFORM="sim",
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0",
                   GTK_MODULES="", ASAN_OPTIONS="detect_leaks=0")
        env.pop("AT_SPI_BUS_ADDRESS", None)

        # A private session bus.
        bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                    stderr=subprocess.DEVNULL, env=env)
        env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout, 10)

        # Xvfb on a display it chooses.
        read_fd, write_fd = os.pipe()
        xvfb = start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                     pass_fds=(write_fd,), env=env, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd, "rb", buffering=0) as display:
            env["DISPLAY"] = ":" + read_line(display, 10)
        del xvfb

        # The accessibility bus, reached through the session bus.
        start([launcher, "--launch-immediately"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.environ.update({k: env[k] for k in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR", "HOME")})
        time.sleep(0.5)

        import pyatspi  # noqa: E402  (after the buses exist: it connects on import)

        tour_process = start([tour_program, stage], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        tour = Tour(tour_process)
        if read_line(tour_process.stdout, 30) != "ready":
            raise RuntimeError("the tour did not start")
        app = find_app(pyatspi, tour_process.pid)

        for state, expected in EXPECTED.items():
            tour.send(state)
            time.sleep(0.3)
            shown = controls(pyatspi, app, [])
            for role, name, node in shown:
                if role in CONTROL_ROLES and not names(pyatspi, node):
                    parent = node.parent
                    failures.append(f"{state}: a {role} without a name (in a {parent.getRoleName()} "
                                    f"'{parent.name}')")
                if os.environ.get("ZAVRO_A11Y_DUMP"):
                    print(state, role, repr(name))
            by_name = {}
            for role, name, node in shown:
                for known in names(pyatspi, node):
                    by_name.setdefault(known, set()).add(role)
            for name, role in expected.items():
                if name not in by_name:
                    failures.append(f"{state}: no '{name}' ({role}) in the tree")
                elif role not in by_name[name]:
                    failures.append(f"{state}: '{name}' is a {'/'.join(sorted(by_name[name]))}, not a {role}")

            # Tab, round the window at most twice, reaches every control of the state.
            reached = set(focused(pyatspi, app))
            for _ in range(2 * (len(expected) + 12)):
                tour.send("tab")
                reached |= focused(pyatspi, app)
                if set(expected) <= reached:
                    break
            enabled = set()
            for role, name, node in shown:
                if node.getState().contains(pyatspi.STATE_ENABLED):
                    enabled |= names(pyatspi, node)
            for name in expected:
                # A disabled control (Redial while connected, Continue without a password) is not in the order.
                if name not in reached and name in enabled:
                    failures.append(f"{state}: Tab never reaches '{name}' (reached: {sorted(reached)})")
        tour_process.stdin.write(b"quit\n")
        tour_process.stdin.close()
        if tour_process.wait(timeout=20) != 0:
            failures.append(f"the tour ended with status {tour_process.returncode}")
    finally:
        stop_all()
        shutil.rmtree(home, ignore_errors=True)

    for failure in failures:
        print(failure, file=sys.stderr)
    print("accessibility tree:", "ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
