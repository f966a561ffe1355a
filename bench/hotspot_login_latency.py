#!/usr/bin/env python3
"""Time from NetworkManager's "portal" to the login request at the hotspot gateway, with zavroctl watch.

Usage: hotspot_login_latency.py [BUILD_DIR] [RUNS]   (BUILD_DIR: build/ci by default, RUNS: 5)

Starts a private system bus with python3-dbusmock's NetworkManager, zavro-sim (its request log on a pipe,
each line stamped as it arrives) and zavroctl watch on the demo configuration. Each run joins the demo
hotspot, reports connectivity "portal" and measures until the gateway receives the probe (the login's
first request) and the login post (the password), then stops zavroctl. Prints the figures in milliseconds.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUS = "org.freedesktop.NetworkManager"
MANAGER = "/org/freedesktop/NetworkManager"
WIFI = MANAGER + "/Devices/wlan0"
WIRELESS = BUS + ".Device.Wireless"


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build/ci"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    stage = os.path.join(build, "stage")
    work = tempfile.mkdtemp(prefix="zavro-bench-")
    children = []
    try:
        address = "unix:path=" + os.path.join(work, "bus")
        with open(os.path.join(work, "bus.conf"), "w") as conf:
            conf.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                       ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd"><busconfig>'
                       "<type>system</type><listen>" + address + "</listen><auth>EXTERNAL</auth>"
                       '<policy context="default"><allow user="*"/><allow own="*"/>'
                       '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/></policy></busconfig>')
        children.append(subprocess.Popen(["dbus-daemon", "--config-file=" + os.path.join(work, "bus.conf"),
                                          "--nofork", "--nosyslog"], stderr=subprocess.DEVNULL))
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
        while not os.path.exists(os.path.join(work, "bus")):
            time.sleep(0.05)
        children.append(subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template",
                                          "networkmanager"], env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL))

        def busctl(path, method, *args):
            command = ["busctl", "--address=" + address, "call", BUS, path, "org.freedesktop.DBus.Mock", method]
            return subprocess.run(command + list(args), env=env, capture_output=True).returncode == 0

        while not busctl(MANAGER, "AddWiFiDevice", "ssi", "wlan0", "wlan0", "30"):
            time.sleep(0.1)
        busctl(WIFI, "AddProperty", "ssv", WIRELESS, "ActiveAccessPoint", "o", "/")
        busctl(MANAGER, "AddAccessPoint", "ssssuuuyu", WIFI, "harbor", "HarborLights-Guest", "00:11:22:33:44:01",
               "2", "2412", "54000", "80", "0")

        sim = subprocess.Popen([os.path.join(stage, "bin/zavro-sim"), "--user", "jo@corp", "--password", "s3cret",
                                "--log", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        children.append(sim)
        addresses = {}
        for line in sim.stdout:
            if line.strip() == "ready":
                break
            name, _, value = line.strip().partition(" ")
            addresses[name] = value
        requests = []
        lock = threading.Condition()

        def stamp():
            for line in sim.stderr:
                with lock:
                    requests.append((time.monotonic(), line.strip()))
                    lock.notify_all()

        threading.Thread(target=stamp, daemon=True).start()

        install = os.path.join(work, "install")
        shutil.copytree(os.path.join(SOURCE, "data/demo"), os.path.join(install, "Configuration"))
        os.makedirs(os.path.join(install, "PlugIns"))
        shutil.copy(os.path.join(stage, "PlugIns/AuthenticatorGI.so"), os.path.join(install, "PlugIns"))
        with open(os.path.join(install, "Configuration/config.ini"), "w") as config:
            config.write("[Zavro]\nProbeURL=" + addresses["ProbeURL"] + "\n")
        home = os.path.join(work, "home")
        user_env = dict(env, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                        XDG_STATE_HOME=home + "/state", ZAVRO_PLATFORM="sim")
        zavroctl = os.path.join(stage, "bin/zavroctl")
        for key, value in (("UserName", "jo"), ("Domain", "corp")):
            subprocess.run([zavroctl, "--install-dir", install, "prefs", "set", "Login", key, value], env=user_env,
                           check=True, capture_output=True)

        def wait_for(predicate, limit=30):
            end = time.monotonic() + limit
            with lock:
                while not predicate():
                    if not lock.wait(end - time.monotonic()):
                        raise RuntimeError("timed out; requests so far: %s" % requests)

        probe_ms, login_ms = [], []
        for _ in range(runs):
            watch = subprocess.Popen([zavroctl, "--install-dir", install, "watch", "--password-stdin", "--yes"],
                                     env=user_env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            watch.stdin.write("s3cret\n")
            watch.stdin.close()
            while True:
                line = watch.stdout.readline()
                if not line:
                    raise RuntimeError("zavroctl watch ended: exit status %s" % watch.wait())
                if line.strip() == "watching":
                    break
            joined = subprocess.run(["curl", "-s", addresses["Control"] + "join?hotspot=GI"],
                                         capture_output=True)
            assert joined.returncode == 0, "cannot move the traveller"
            busctl(MANAGER, "SetProperty", "sssv", WIFI, WIRELESS, "ActiveAccessPoint", "o",
                   MANAGER + "/AccessPoint/harbor")
            busctl(MANAGER, "SetDeviceActive", "ss", WIFI, "/")
            with lock:
                seen = len(requests)
            start = time.monotonic()
            busctl(MANAGER, "SetConnectivity", "u", "2")
            wait_for(lambda: any(" GET " in r for _, r in requests[seen:]))
            wait_for(lambda: any(" POST " in r for _, r in requests[seen:]))
            with lock:
                first = next(t for t, r in requests[seen:] if " GET " in r)
                post = next(t for t, r in requests[seen:] if " POST " in r)
            probe_ms.append((first - start) * 1000)
            login_ms.append((post - start) * 1000)
            watch.terminate()
            watch.wait(30)
            busctl(MANAGER, "SetDeviceDisconnected", "s", WIFI)
            busctl(MANAGER, "SetConnectivity", "u", "4")
        for name, values in (("portal -> first request at the gateway (probe)", probe_ms),
                             ("portal -> login post (password) at the gateway", login_ms)):
            print("%-48s median %7.1f ms  min %7.1f  max %7.1f  (%d runs)" %
                  (name, statistics.median(values), min(values), max(values), len(values)))
    finally:
        for child in reversed(children):
            child.terminate()
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
