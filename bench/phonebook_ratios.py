#!/usr/bin/env python3
# Whole-process phonebook figures as a user meets them: `zavroctl countries` on a generated book
# against `wc -l` and a Python csv + dict loader of the same files, and its peak resident memory.
"""Prints the whole-process phonebook ratios.

The book is made once with zavro-pbgen (kept under $TMPDIR, remade only when missing). Every
program reads the same files with the page cache warm. Times are wall-clock medians of several
rounds; each round runs `wc -l` and zavroctl back to back, so a load that comes and goes on the
machine touches both alike. The ratios are what the figures are for; the seconds depend on the
machine and on what else runs on it, so the load average is printed beside them.

    python3 bench/phonebook_ratios.py                  # build/release, 1M records
    python3 bench/phonebook_ratios.py --in-process     # also the in-process benchmark's 1M figures
    python3 bench/phonebook_ratios.py --build DIR      # another build tree (DIR/stage, DIR/bench)
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON_LOADER = r"""
import csv, sys
book = {}
for path in sys.argv[1:]:
    with open(path, newline='', encoding='latin-1') as f:
        for row in csv.reader(f):
            if not row or row[0].startswith('#') or len(row) <= 5:
                continue
            book.setdefault(row[5], []).append(row)
print(len(book))
"""


def run(argv, env=None, stdout=subprocess.DEVNULL):
    """Wall seconds, peak resident bytes and processor seconds of one run; fails loudly when the
    program does."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"phonebook_ratios: {' '.join(argv)} exited {proc.returncode}: {err.strip()}")
    return seconds, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime


def median(values):
    return statistics.median(values) if values else float("nan")


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release", help="build tree (default: build/release)")
    parser.add_argument("--records", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=7, help="rounds of wc and zavroctl (default 7)")
    parser.add_argument("--python-runs", type=int, default=1,
                        help="runs of the Python loader, ~15 s each on 1M records (default 1)")
    parser.add_argument("--in-process", action="store_true",
                        help="also run bench_phonebook's 1M load, narrowing and sorting figures")
    parser.add_argument("--json", help="also write the figures to this file")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    zavroctl = os.path.join(build, "stage", "bin", "zavroctl")
    pbgen = os.path.join(build, "bench", "zavro-pbgen")
    for program in (zavroctl, pbgen):
        if not os.access(program, os.X_OK):
            sys.exit(f"phonebook_ratios: {program} is missing: build the release preset first "
                     "(cmake --preset release && cmake --build --preset release --target zavroctl zavro-pbgen "
                     "bench_phonebook), or run `make bench`")

    tmp = os.environ.get("TMPDIR", "/tmp")
    book = os.path.join(tmp, f"zavro-bench-pb-{args.records}")
    files = [os.path.join(book, "pbook.txt"), os.path.join(book, "cbook.txt")]
    if not all(os.path.exists(f) for f in files):
        print(f"generating {args.records} records in {book} ...", flush=True)
        subprocess.run([pbgen, book, str(args.records)], check=True, stdout=subprocess.DEVNULL)
    file_bytes = sum(os.path.getsize(f) for f in files)

    # zavroctl's logs and preferences go to a scratch home, never the user's.
    home = tempfile.mkdtemp(prefix="zavro-bench-home-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               TMPDIR=home)
    wc = ["wc", "-l"] + files
    ctl = [zavroctl, "--config", book, "countries"]
    python = [sys.executable, "-c", PYTHON_LOADER] + files

    load_before = load_average()
    for argv in (wc, ctl, wc):  # warm the page cache and the program files
        run(argv, env)

    wc_times, ctl_times, ctl_rss, round_ratios, wc_cpu, ctl_cpu, py_cpu = [], [], [], [], [], [], []
    for _ in range(args.rounds):
        w, _, w_cpu = run(wc, env)
        c, rss, c_cpu = run(ctl, env)
        wc_times.append(w)
        ctl_times.append(c)
        ctl_rss.append(rss)
        round_ratios.append(c / w)
        wc_cpu.append(w_cpu)
        ctl_cpu.append(c_cpu)
    py_times = []
    for _ in range(args.python_runs):
        p, _, p_cpu = run(python, env)
        py_times.append(p)
        py_cpu.append(p_cpu)
    load_after = load_average()

    wc_s, ctl_s, py_s = median(wc_times), median(ctl_times), median(py_times)
    rss = max(ctl_rss)
    figures = {
        "records": args.records,
        "file_bytes": file_bytes,
        "load_average_before": load_before,
        "load_average_after": load_after,
        "wc_seconds": wc_s,
        "zavroctl_seconds": ctl_s,
        "python_seconds": py_s,
        "zavroctl_over_wc": ctl_s / wc_s,
        "zavroctl_over_wc_per_round": median(round_ratios),
        "python_over_zavroctl": py_s / ctl_s,
        "peak_rss_bytes": rss,
        "peak_rss_over_file": rss / file_bytes,
        "wc_cpu_seconds": median(wc_cpu),
        "zavroctl_cpu_seconds": median(ctl_cpu),
        "python_cpu_seconds": median(py_cpu),
    }

    print(f"book: {args.records} records, {file_bytes / 1e6:.1f} MB ({book})")
    print(f"load average: {load_before} before, {load_after} after; {os.cpu_count()} cores")
    print(f"medians of {args.rounds} rounds (python: {args.python_runs} run(s)):")
    print(f"  wc -l                 {wc_s * 1000:9.1f} ms")
    print(f"  zavroctl countries    {ctl_s * 1000:9.1f} ms   (all: "
          + " ".join(f"{t * 1000:.0f}" for t in ctl_times) + ")")
    print(f"  python csv + dict     {py_s * 1000:9.1f} ms")
    print("ratios (goal in brackets):")
    print(f"  zavroctl / wc -l      {ctl_s / wc_s:9.1f}x    [<= 10x]   (median of per-round ratios "
          f"{median(round_ratios):.1f}x)")
    print(f"  python / zavroctl     {py_s / ctl_s:9.1f}x    [>= 50x]")
    print(f"  peak RSS / file       {rss / file_bytes:9.2f}x    [<= 1.6x]  ({rss / 1e6:.0f} MB)")
    # On a busy machine a process also waits for a processor; its own processor time does not.
    wc_c, ctl_c, py_c = median(wc_cpu), median(ctl_cpu), median(py_cpu)
    print(f"processor time (user + system, medians): wc -l {wc_c * 1000:.0f} ms, zavroctl {ctl_c * 1000:.0f} ms, "
          f"python {py_c * 1000:.0f} ms; zavroctl / wc -l {ctl_c / wc_c if wc_c else float('nan'):.1f}x, "
          f"python / zavroctl {py_c / ctl_c:.1f}x")

    if args.in_process:
        bench = os.path.join(build, "bench", "bench_phonebook")
        out = subprocess.run(
            [bench, "--benchmark_filter=/1M/", "--benchmark_repetitions=3",
             "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
            check=True, capture_output=True, text=True, env=dict(os.environ, TMPDIR=tmp)).stdout
        print("in-process (bench_phonebook, medians of 3, ms: wall clock, processor):")
        inproc = {}
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") != "median":
                continue
            name = b["run_name"].split("/")[0]
            inproc[name] = b["real_time"]
            extra = ""
            if "extra_per_file_byte" in b:
                extra = f"   extra memory {b['extra_per_file_byte']:.2f}x the file"
                inproc["LoadIndex_extra_per_file_byte"] = b["extra_per_file_byte"]
            inproc[name + "_cpu"] = b["cpu_time"]
            print(f"  {name:28s} {b['real_time']:9.2f} {b['cpu_time']:9.2f}{extra}")
        figures["in_process_ms"] = inproc

    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=2)


if __name__ == "__main__":
    main()
