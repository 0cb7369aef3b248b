#!/usr/bin/env python3
"""The transport against curl: the same file from nginx on loopback, directly and through squid
(Basic authentication), with the socket engine and with WinInet (the library engine, Wine's),
under Wine; the peak working set of the fetching process for each size.
Usage: fetch_bench.py WIN64_BIN   (inside tests/peers/with_peers.py --peers nginx,squid)
Starts a throwaway Wine machine of its own and stops it (by its prefix) at the end."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
BIN = sys.argv[1]
RUNS = int(os.environ.get("VRQ_BENCH_RUNS", "3"))
MIB = 1 << 20
SIZES = tuple(int(s) for s in os.environ.get("VRQ_BENCH_SIZES", "16,256").split(","))


def curl_ms(url, out, proxy=None):
    """curl's own transfer time of the best of RUNS fetches, written to a file as ours are."""
    args = ["curl", "-sS", "-o", out, "-w", "%{time_total}", url]
    if proxy:
        args += ["-x", "http://" + proxy, "-U", "%s:%s" % (os.environ["VRQ_PEER_PROXY_USER"],
                                                           os.environ["VRQ_PEER_PROXY_PASSWORD"])]
    best = float("inf")
    for _ in range(RUNS):
        out_text = subprocess.run(args, check=True, capture_output=True, text=True).stdout
        best = min(best, float(out_text) * 1000)
    return best


def ours(engine, url, out, proxy=None):
    """(best elapsed ms, peak working set bytes) of fetch_bench.exe under Wine."""
    args = [os.path.join(TOP, "scripts", "wine-exec"), os.path.join(BIN, "fetch_bench.exe"), engine, url,
            "Z:" + out.replace("/", "\\")]
    if proxy:
        args += [proxy, os.environ["VRQ_PEER_PROXY_USER"], os.environ["VRQ_PEER_PROXY_PASSWORD"]]
    elif engine == "library":
        args += ["", "", ""]  # no system proxy
    best, peak = float("inf"), 0
    for _ in range(RUNS):
        done = subprocess.run(args, capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit("fetch_bench failed: %s %s" % (done.stdout, done.stderr))
        ms, working_set = done.stdout.split()
        best, peak = min(best, float(ms)), max(peak, int(working_set))
    return best, peak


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
                reference = curl_ms(url, out, proxy)
                for engine in ("socket", "library"):
                    ms, peak = ours(engine, url, out, proxy)
                    if os.path.getsize(out) != size * MIB:
                        raise SystemExit("%s %s fetched %d bytes" % (engine, route, os.path.getsize(out)))
                    rows.append((size, route, engine, ms, reference, peak))
            os.remove(os.path.join(www, name))
    finally:
        subprocess.run([os.path.join(TOP, "scripts", "wine-session.sh"), "stop", session])
        subprocess.run(["rm", "-rf", work])

    print("%-8s %-7s %-8s %9s %9s %10s %9s %12s" % ("size", "route", "engine", "ours ms", "curl ms", "ours MB/s",
                                                     "x curl", "peak WS MiB"))
    worst = float("inf")
    peaks = {}
    for size, route, engine, ms, reference, peak in rows:
        ratio = reference / ms
        worst = min(worst, ratio)
        peaks.setdefault(engine, {})[size] = max(peaks.get(engine, {}).get(size, 0), peak)
        print("%-8s %-7s %-8s %9.1f %9.1f %10.1f %9.2f %12.1f" % ("%d MiB" % size, route, engine, ms, reference,
                                                               size / (ms / 1000), ratio, peak / MIB))
    print("goal: throughput at least 0.5 x curl's; lowest %.2f" % worst)
    for engine, by_size in peaks.items():
        small, large = by_size[SIZES[0]], by_size[SIZES[-1]]
        print("goal: peak working set independent of the file size; %s: %.1f MiB at %d MiB, %.1f MiB at %d MiB"
              % (engine, small / MIB, SIZES[0], large / MIB, SIZES[-1]))


if __name__ == "__main__":
    main()
