#!/usr/bin/env python3
"""The transport against curl: the same file from nginx on loopback, directly and through squid
(Basic authentication), with the socket engine and with WinInet (the library engine, Wine's),
under Wine; the peak working set of the fetching process for each size (VRQ_BENCH_SIZES, MiB,
default 16,256). curl and our two engines take turns, VRQ_BENCH_RUNS rounds; times are curl's
own transfer time and ours measured inside fetch_bench.exe around the fetch.
Usage: fetch_bench.py WIN64_BIN   (inside tests/peers/with_peers.py --peers nginx,squid)
Starts a throwaway Wine machine of its own and stops it (by its prefix) at the end."""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import timing  # noqa: E402
from timing import MIB, Ratio, Spread  # noqa: E402

BIN = sys.argv[1]
SIZES = tuple(int(s) for s in os.environ.get("VRQ_BENCH_SIZES", "16,256").split(","))
ENGINES = ("socket", "library")
THROUGHPUT_GOAL = 0.5     # at least this share of curl's throughput
MEMORY_SLACK = 32 * MIB   # the largest file's fetch against the smallest's
RUN_BOUND_S = 1800        # a fetch still running after this counts as hung


def curl_seconds(url, out, proxy=None):
    """curl's own transfer time of one fetch, written to a file as ours are."""
    args = ["curl", "-sS", "-o", out, "-w", "%{time_total}", url]
    if proxy:
        args += ["-x", "http://" + proxy, "-U", "%s:%s" % (os.environ["VRQ_PEER_PROXY_USER"],
                                                           os.environ["VRQ_PEER_PROXY_PASSWORD"])]
    return float(subprocess.run(args, check=True, capture_output=True, text=True).stdout)


def ours(engine, url, out, size, proxy=None):
    """(seconds of the fetch, peak working set bytes) of one fetch_bench.exe run under Wine."""
    args = [os.path.join(TOP, "scripts", "wine-exec"), os.path.join(BIN, "fetch_bench.exe"), engine, url,
            "Z:" + out.replace("/", "\\"), str(size)]
    if proxy:
        args += [proxy, os.environ["VRQ_PEER_PROXY_USER"], os.environ["VRQ_PEER_PROXY_PASSWORD"]]
    elif engine == "library":
        args += ["", "", ""]  # no system proxy
    done = subprocess.run(args, capture_output=True, text=True, timeout=RUN_BOUND_S)
    if done.returncode != 0:
        raise SystemExit("fetch_bench %s %s failed (exit code %d): %s %s"
                         % (engine, url, done.returncode, done.stdout, done.stderr))
    ms, working_set = done.stdout.split()
    return float(ms) / 1000, int(working_set)


def main():
    www = os.environ["VRQ_PEER_WWW"]
    base = "http://127.0.0.1:%s/" % os.environ["VRQ_PEER_HTTP_PORT"]
    squid = "127.0.0.1:%s" % os.environ["VRQ_PEER_PROXY_PORT"]
    session = tempfile.mkdtemp(prefix="vrq-bench-wine.")
    work = tempfile.mkdtemp(prefix="vrq-bench-fetch.")
    subprocess.run([os.path.join(TOP, "scripts", "wine-session.sh"), "start", session], check=True)
    os.environ["VRQ_WINE_ROOT"] = session
    rows = []
    try:
        for size in SIZES:
            name = "bench-%d.bin" % size
            with open(os.path.join(www, name), "wb") as f:
                for _ in range(size):
                    f.write(os.urandom(MIB))
            url = base + name
            out = os.path.join(work, name)
            for route, proxy in (("direct", None), ("squid", squid)):
                curl, times, peaks = [], {e: [] for e in ENGINES}, {e: [] for e in ENGINES}
                for _ in range(timing.RUNS):
                    curl.append(curl_seconds(url, out, proxy))
                    for engine in ENGINES:
                        seconds, peak = ours(engine, url, out, size * MIB, proxy)
                        if os.path.getsize(out) != size * MIB:
                            raise SystemExit("%s %s fetched %d bytes" % (engine, route, os.path.getsize(out)))
                        times[engine].append(seconds)
                        peaks[engine].append(peak)
                for engine in ENGINES:
                    rows.append((size, route, engine, times[engine], curl, peaks[engine]))
            os.remove(os.path.join(www, name))
    finally:
        subprocess.run([os.path.join(TOP, "scripts", "wine-session.sh"), "stop", session])
        subprocess.run(["rm", "-rf", work])

    print("transport against curl under Wine: median (lowest-highest) of %d runs taken in turns" % timing.RUNS)
    print("%-8s %-7s %-8s %-24s %-24s %9s %-20s %s" % ("size", "route", "engine", "ours", "curl", "ours MiB/s",
                                                     "x curl's throughput", "peak WS"))
    for size, route, engine, times, curl, peaks in rows:
        print("%-8s %-7s %-8s %-24s %-24s %9.1f %-20s %s" % (
            "%d MiB" % size, route, engine, Spread(times).ms(), Spread(curl).ms(), size / Spread(times).median,
            Ratio(curl, times).text(), Spread(peaks).mib()))
    for engine in ENGINES:
        mine = [r for r in rows if r[2] == engine]
        worst = min(mine, key=lambda r: Ratio(r[4], r[3]).value)
        ratio = Ratio(worst[4], worst[3])
        timing.goal("%s engine throughput >= %.1fx curl's at every size and route" % (engine, THROUGHPUT_GOAL),
                    "lowest %s (%d MiB, %s)" % (ratio.text(), worst[0], worst[1]), ratio.value >= THROUGHPUT_GOAL)
    for engine in ENGINES:
        by_size = {}
        for size, _, e, _, _, peaks in rows:
            if e == engine:
                by_size[size] = max(by_size.get(size, 0), Spread(peaks).median)
        small, large = by_size[SIZES[0]], by_size[SIZES[-1]]
        timing.goal("%s engine peak working set at %d MiB <= at %d MiB + %d MiB"
                    % (engine, SIZES[-1], SIZES[0], MEMORY_SLACK // MIB),
                    "%.1f MiB against %.1f MiB" % (large / MIB, small / MIB), large - small <= MEMORY_SLACK)


if __name__ == "__main__":
    main()
