#!/usr/bin/env python3
"""Every benchmark in turn (what `make bench` runs), then all their verdict lines together and
how long it all took. A benchmark that fails or overruns its time-out is reported and the next
one runs; the exit status is 1 when any of them did not finish, else 0 (a FAIL verdict is a
measurement, not a failed run).
Usage: all.py BUILD"""
import os
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1])
NATIVE, WIN64 = os.path.join(BUILD, "native", "bin"), os.path.join(BUILD, "win64", "bin")
PEERS = [sys.executable, os.path.join(TOP, "tests", "peers", "with_peers.py")]
BOUND_S = 3600  # one benchmark still running after an hour counts as hung

BENCHMARKS = [
    ("package store", [sys.executable, os.path.join(HERE, "run.py"), NATIVE]),
    ("differences", [sys.executable, os.path.join(HERE, "diff_bench.py"), NATIVE,
                     os.path.join(WIN64, "setup_rx_pro.exe")]),
    ("transport", PEERS + ["--peers", "nginx,squid", "--", sys.executable, os.path.join(HERE, "fetch_bench.py"),
                           WIN64]),
    ("update", PEERS + ["--peers", "nginx", "--", sys.executable, os.path.join(HERE, "update_bench.py"), NATIVE,
                        WIN64]),
    ("whole update run", PEERS + ["--peers", "nginx", "--", sys.executable, os.path.join(HERE, "update_run_bench.py"),
                                  BUILD]),
]


def run(name, args):
    """(seconds, the verdict lines, whether it finished) of one benchmark, its output passed on."""
    print("== %s" % name, flush=True)
    start = time.monotonic()
    verdicts = []
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               start_new_session=True)

    def relay():
        for line in process.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            if line.startswith("GOAL "):
                verdicts.append(line.rstrip())
    reader = threading.Thread(target=relay, daemon=True)
    reader.start()
    try:
        process.wait(timeout=BOUND_S)
    except subprocess.TimeoutExpired:
        # Its own process group: the benchmark and what it started, nothing else of the machine.
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=60)
        print("%s: still running after %d s, ended" % (name, BOUND_S))
    reader.join(timeout=10)
    if process.returncode != 0:
        print("%s: ended with status %d" % (name, process.returncode))
    return time.monotonic() - start, verdicts, process.returncode == 0


def main():
    start = time.monotonic()
    results = [(name,) + run(name, args) for name, args in BENCHMARKS]
    print("== verdicts")
    for name, seconds, verdicts, finished in results:
        print("%s (%.0f s)%s" % (name, seconds, "" if finished else ": DID NOT FINISH"))
        for line in verdicts:
            print("  " + line)
    total = time.monotonic() - start
    passed = sum(line.endswith(" PASS") for _, _, v, _ in results for line in v)
    count = sum(len(v) for _, _, v, _ in results)
    print("%d of %d goals met; make bench took %d min %02d s" % (passed, count, total // 60, total % 60))
    return 0 if all(finished for *_, finished in results) else 1


if __name__ == "__main__":
    sys.exit(main())
