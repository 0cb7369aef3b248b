#!/usr/bin/env python3
"""Differences against xdelta3 and bsdiff, side by side on the same pairs of files.
Usage: diff_bench.py BUILD_NATIVE_BIN EXECUTABLE
Pairs: two versions of a Windows executable (the given one, and a rebuild-like edit of it:
a block inserted near the start and a 4-byte field changed every 4 KiB, as relocations do),
and a 32 MiB database-like file with scattered changes and inserted records.
Sizes of the differences; the rebuild of the new full package from the old one and our
difference (in-process) against the same work with the fastest tools: zlib-flate inflating the
old package's stream, xdelta3 -d applying its delta, zlib-flate deflating at level 9 again (the
signed stream); medians (lowest-highest) of VRQ_BENCH_RUNS runs taken in turns."""
import filecmp
import os
import random
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402
from timing import MIB, Ratio, Spread  # noqa: E402

BIN, EXECUTABLE = sys.argv[1], sys.argv[2]
KEY = os.path.join(os.path.dirname(__file__), "..", "publisher", "keys", "demo-private.key")
XDELTA_GOAL, BSDIFF_GOAL, REBUILD_GOAL = 1.0, 1.25, 1.2


def run(*args):
    subprocess.run(args, check=True, capture_output=True)


def executable_pair():
    with open(EXECUTABLE, "rb") as f:
        a = f.read()
    rng = random.Random(7)
    b = bytearray(a[:4096] + rng.randbytes(65536) + a[4096:])
    for at in range(8192, len(b) - 4, 4096):
        b[at:at + 4] = rng.randbytes(4)
    return a, bytes(b)


def database_pair():
    rng = random.Random(11)
    records = [rng.randbytes(64) for _ in range(32 * 1024 * 1024 // 64)]
    a = b"".join(records)
    for _ in range(2000):
        records[rng.randrange(len(records))] = rng.randbytes(64)
    for _ in range(200):
        records.insert(rng.randrange(len(records)), rng.randbytes(64))
    return a, b"".join(records)


def main():
    rxpub = os.path.join(BIN, "rxpub")
    bench = os.path.join(BIN, "vrq_bench")
    rows = []
    with tempfile.TemporaryDirectory(prefix="vrq-bench-diff.") as work:
        p = lambda name: os.path.join(work, name)  # noqa: E731
        for label, (a, b) in (("executable %.1f MiB" % (len(executable_pair()[0]) / MIB), executable_pair()),
                              ("database 32 MiB", database_pair())):
            for name, data in (("a.bin", a), ("b.bin", b)):
                with open(p(name), "wb") as f:
                    f.write(data)
            run(rxpub, "pack", p("a.bin"), p("a.vpu"))
            run(rxpub, "sign", "--key", KEY, "--kind", "trailer", p("a.vpu"))
            run(rxpub, "pack", p("b.bin"), p("b.vpu"))
            run(rxpub, "sign", "--key", KEY, "--kind", "trailer", p("b.vpu"))
            run(rxpub, "diff", p("a.vpu"), p("b.vpu"), p("d.vpu"))
            ours = os.path.getsize(p("d.vpu"))
            run("xdelta3", "-9", "-e", "-f", "-s", p("a.bin"), p("b.bin"), p("x.delta"))
            run("bsdiff", p("a.bin"), p("b.bin"), p("b.patch"))
            xdelta, bsdiff = os.path.getsize(p("x.delta")), os.path.getsize(p("b.patch"))
            timing.zlib_stream_of(p("a.vpu"), p("a.z"))
            timing.zlib_stream_of(p("b.vpu"), p("b.z"))

            def reference():
                timing.file_run(["zlib-flate", "-uncompress"], p("a.z"), p("a.out"))
                run("xdelta3", "-d", "-f", "-s", p("a.out"), p("x.delta"), p("x.out"))
                timing.file_run(["zlib-flate", "-compress=9"], p("x.out"), p("x.z"))
            rebuild, theirs, mkdiff = [], [], []
            for _ in range(timing.RUNS):
                out = subprocess.run([bench, "rebuild", p("a.vpu"), p("d.vpu"), p("r.vpu"), "1"], check=True,
                                     capture_output=True, text=True)
                rebuild.append(float(out.stdout.split()[0]) / 1000)
                theirs.append(timing.seconds_of(reference))
                out = subprocess.run([bench, "mkdiff", p("a.bin"), p("b.bin"), "1"], check=True,
                                     capture_output=True, text=True)
                mkdiff.append(float(out.stdout.split()[0]) / 1000)
            if not filecmp.cmp(p("x.z"), p("b.z"), shallow=False):
                raise SystemExit("the reference's rebuild did not give the new package's stream")
            rows.append((label, ours, xdelta, bsdiff, rebuild, theirs, [len(b) / MIB / s for s in mkdiff]))

    print("differences against xdelta3 and bsdiff: median (lowest-highest) of %d runs taken in turns" % timing.RUNS)
    print("%-22s %10s %10s %10s %8s %8s  %-24s %-24s %-20s %s" % (
        "pair", "ours B", "xdelta3 B", "bsdiff B", "/xdelta", "/bsdiff", "rebuild", "reference", "ours/reference",
        "diff MiB/s"))
    for label, ours, xdelta, bsdiff, rebuild, theirs, speed in rows:
        print("%-22s %10d %10d %10d %8.3f %8.3f  %-24s %-24s %-20s %s" % (
            label, ours, xdelta, bsdiff, ours / xdelta, ours / bsdiff, Spread(rebuild).ms(), Spread(theirs).ms(),
            Ratio(rebuild, theirs).text(), Spread(speed).text(digits=1)))
    print("reference: zlib-flate -uncompress of the old stream + xdelta3 -d + zlib-flate -compress=9")
    for label, ours, xdelta, bsdiff, rebuild, theirs, _ in rows:
        timing.goal("difference size, %s <= %.2fx xdelta3 -9" % (label, XDELTA_GOAL), "%.3fx" % (ours / xdelta),
                    ours / xdelta <= XDELTA_GOAL)
        timing.goal("difference size, %s <= %.2fx bsdiff" % (label, BSDIFF_GOAL), "%.3fx" % (ours / bsdiff),
                    ours / bsdiff <= BSDIFF_GOAL)
        ratio = Ratio(rebuild, theirs)
        timing.goal("rebuild, %s <= %.1fx zlib-flate + xdelta3 -d + zlib-flate -compress=9" % (label, REBUILD_GOAL),
                    ratio.text(), ratio.value <= REBUILD_GOAL)


if __name__ == "__main__":
    main()
