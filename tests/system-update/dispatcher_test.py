#!/usr/bin/env python3
"""The NetworkManager dispatcher script as NetworkManager runs it: its arguments (interface, action) and the
variables it sets, a clean environment, and `systemctl` replaced on PATH by a recorder of its calls. Each row
says which calls the script makes and whether it leaves its stamp; the script itself is what is tested.

usage: dispatcher_test.py SCRIPT"""
import os
import subprocess
import sys
import tempfile
import time

RECORDER = """#!/bin/sh
printf '%s\\n' "$*" >> "$RECORDER_LOG"
case "$1" in
  is-enabled) exit "$(cat "$RECORDER_DIR/is-enabled-status")" ;;
  start) exit "$(cat "$RECORDER_DIR/start-status")" ;;
esac
exit 0
"""

ENABLED = "is-enabled --quiet zavroconnect-update.timer"
START = "start --no-block zavroconnect-update.service"
HOUR = 3600
INTERVAL = 6 * HOUR  # the timer's OnUnitActiveSec


class Row:
    def __init__(self, name, action, state, calls, stamp_age=None, enabled=0, start=0, interface="wlan0"):
        self.name = name
        self.action = action
        self.state = state  # CONNECTIVITY_STATE, or None when NetworkManager does not set it
        self.calls = calls
        self.stamp_age = stamp_age  # seconds; None: no stamp yet; negative: from the future
        self.enabled = enabled  # exit status of `systemctl is-enabled` for the timer
        self.start = start  # exit status of `systemctl start`
        self.interface = interface


ROWS = [
    Row("full connectivity starts the update", "connectivity-change", "FULL", [ENABLED, START], interface=""),
    Row("behind a hotspot's login page: not yet", "connectivity-change", "PORTAL", []),
    Row("limited connectivity", "connectivity-change", "LIMITED", []),
    Row("no connectivity", "connectivity-change", "NONE", []),
    Row("unknown connectivity", "connectivity-change", "UNKNOWN", []),
    Row("connectivity-change without a state", "connectivity-change", None, []),
    Row("an interface coming up is not the internet", "up", None, []),
    Row("other actions, even with a state in the environment", "dhcp4-change", "FULL", []),
    Row("vpn-up", "vpn-up", "FULL", []),
    Row("down", "down", None, []),
    Row("updated an hour ago: within the interval", "connectivity-change", "FULL", [ENABLED], stamp_age=HOUR),
    Row("the interval has passed", "connectivity-change", "FULL", [ENABLED, START], stamp_age=INTERVAL + 60),
    Row("a stamp from the future (clock set back)", "connectivity-change", "FULL", [ENABLED, START],
        stamp_age=-24 * HOUR),
    Row("the administrator has not enabled the timer", "connectivity-change", "FULL", [ENABLED], enabled=1),
    Row("systemctl cannot start it: the next event tries again", "connectivity-change", "FULL", [ENABLED, START],
        start=5),
]


def run(script, work, row):
    env = {
        "PATH": os.path.join(work, "bin") + ":/usr/sbin:/usr/bin:/sbin:/bin",
        "RECORDER_LOG": os.path.join(work, "calls"),
        "RECORDER_DIR": work,
        "ZAVRO_UPDATE_STAMP": os.path.join(work, "state", "network-update.stamp"),
        "NM_DISPATCHER_ACTION": row.action,
    }
    if row.state is not None:
        env["CONNECTIVITY_STATE"] = row.state
    if row.interface:
        env["DEVICE_IFACE"] = row.interface
        env["CONNECTION_ID"] = "Hotel Wi-Fi"
    return subprocess.run([script, row.interface, row.action], env=env, capture_output=True, text=True, timeout=30)


def check(script, row):
    problems = []
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "bin"))
        recorder = os.path.join(work, "bin", "systemctl")
        with open(recorder, "w") as f:
            f.write(RECORDER)
        os.chmod(recorder, 0o755)
        for name, status in (("is-enabled-status", row.enabled), ("start-status", row.start)):
            with open(os.path.join(work, name), "w") as f:
                f.write(str(status))
        stamp = os.path.join(work, "state", "network-update.stamp")
        before = None
        if row.stamp_age is not None:
            os.mkdir(os.path.join(work, "state"))
            open(stamp, "w").close()
            before = time.time() - row.stamp_age
            os.utime(stamp, (before, before))

        result = run(script, work, row)
        if result.returncode != 0:
            problems.append(f"exit status {result.returncode}: {result.stderr}")
        calls = []
        if os.path.exists(os.path.join(work, "calls")):
            with open(os.path.join(work, "calls")) as f:
                calls = f.read().splitlines()
        if calls != row.calls:
            problems.append(f"systemctl calls {calls}, expected {row.calls}")

        started = START in row.calls and row.start == 0
        after = os.stat(stamp).st_mtime if os.path.exists(stamp) else None
        if started and (after is None or (before is not None and after == before)):
            problems.append("the stamp was not renewed after starting the update")
        if not started and after != before:
            problems.append("the stamp changed although no update was started")

        if started:
            # A second full-connectivity event right after does not start another update.
            os.remove(os.path.join(work, "calls"))
            again = run(script, work, row)
            with open(os.path.join(work, "calls")) as f:
                calls = f.read().splitlines()
            if again.returncode != 0 or calls != [ENABLED]:
                problems.append(f"a second event right after: status {again.returncode}, calls {calls}")
    return problems


def main():
    script = os.path.abspath(sys.argv[1])
    failures = 0
    for row in ROWS:
        problems = check(script, row)
        print(("ok    " if not problems else "FAIL  ") + row.name)
        for problem in problems:
            print("        " + problem)
        failures += bool(problems)
    print(f"{len(ROWS) - failures} of {len(ROWS)} rows passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
