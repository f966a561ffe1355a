#!/usr/bin/env python3
"""How long one ordinary request to zavro-sim waits while many connections sit idle on the same server.

    bench/sim_under_load.py ZAVRO_SIM_PROGRAM [half-open=300] [rounds=5]

Starts the program (open network, free ports), opens the given number of connections to its probe port
that send nothing (every third sends half a request head), then times a plain GET of / on a fresh
connection. Prints each round's time and the median; the idle connections are closed between rounds.
"""
import socket
import statistics
import subprocess
import sys
import time


def main():
    program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    sim = subprocess.Popen([program, "--hotspot", "open"], stdout=subprocess.PIPE, text=True)
    probe = None
    for line in sim.stdout:
        if line.startswith("ProbeURL "):
            probe = int(line.rsplit(":", 1)[1])
        if line.strip() == "ready":
            break
    times = []
    try:
        for _ in range(rounds):
            idle = []
            for i in range(count):
                s = socket.socket()
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", probe))
                idle.append(s)
            time.sleep(0.2)
            for s in idle[::3]:
                try:
                    s.send(b"GET / HTTP/1.1\r\nHost: x\r\n")
                except OSError:
                    pass
            time.sleep(0.2)
            start = time.monotonic()
            with socket.create_connection(("127.0.0.1", probe), timeout=120) as s:
                s.sendall(b"GET / HTTP/1.0\r\n\r\n")
                answer = b""
                while chunk := s.recv(4096):
                    answer += chunk
            took = time.monotonic() - start
            ok = answer.startswith(b"HTTP/1.1 200")
            times.append(took)
            print(f"{count} idle connections: one request answered in {took * 1000:.1f} ms{'' if ok else ' (NOT 200)'}")
            for s in idle:
                s.close()
            time.sleep(0.5)
    finally:
        sim.terminate()
        sim.wait()
    print(f"median {statistics.median(times) * 1000:.1f} ms over {rounds} rounds")


if __name__ == "__main__":
    main()
