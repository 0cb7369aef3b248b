#!/usr/bin/env python3
"""Differences against xdelta3 and bsdiff, side by side on the same pairs of files.
Usage: diff_bench.py BUILD_NATIVE_BIN EXECUTABLE
Pairs: two versions of a Windows executable (the given one, and a rebuild-like edit of it:
a block inserted near the start and a 4-byte field changed every 4 KiB, as relocations do),
and a 32 MiB database-like file with scattered changes and inserted records."""
import os
import random
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402

BIN, EXECUTABLE = sys.argv[1], sys.argv[2]
RUNS = int(os.environ.get("VRQ_BENCH_RUNS", "3"))
KEY = os.path.join(os.path.dirname(__file__), "..", "publisher", "keys", "demo-private.key")


def best_of(fn):
    return timing.best_of(fn, RUNS)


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
    with tempfile.TemporaryDirectory() as work:
        p = lambda name: os.path.join(work, name)
        for label, (a, b) in (("executable %.1f MiB" % (len(executable_pair()[0]) / 2**20), executable_pair()),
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

            out = subprocess.run([bench, "rebuild", p("a.vpu"), p("d.vpu"), p("r.vpu"), str(RUNS)],
                                 check=True, capture_output=True)
            rebuild_ms = float(out.stdout)

            def xdelta_and_recompress():
                run("xdelta3", "-d", "-f", "-s", p("a.bin"), p("x.delta"), p("x.out"))
                with open(p("x.out"), "rb") as f:
                    zlib.compress(f.read(), 9)
            reference_ms = best_of(xdelta_and_recompress)
            out = subprocess.run([bench, "mkdiff", p("a.bin"), p("b.bin"), str(RUNS)], check=True,
                                 capture_output=True)
            mkdiff_ms = float(out.stdout)
            rows.append((label, ours, xdelta, bsdiff, rebuild_ms, reference_ms, len(b) / 2**20 / (mkdiff_ms / 1000)))

    print("%-22s %10s %10s %10s %8s %8s %10s %10s %7s %9s" % (
        "pair", "ours B", "xdelta3 B", "bsdiff B", "/xdelta", "/bsdiff", "rebuild ms", "xd+zlib ms", "ratio", "diff MB/s"))
    for label, ours, xdelta, bsdiff, rebuild_ms, reference_ms, speed in rows:
        print("%-22s %10d %10d %10d %8.3f %8.3f %10.1f %10.1f %7.2f %9.1f" % (
            label, ours, xdelta, bsdiff, ours / xdelta, ours / bsdiff, rebuild_ms, reference_ms,
            rebuild_ms / reference_ms, speed))
    print("goals: size at most 1.0 x xdelta3 and 1.25 x bsdiff; rebuild at most 1.2 x xdelta3 -d plus zlib -9")


if __name__ == "__main__":
    main()
