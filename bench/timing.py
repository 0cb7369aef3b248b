"""Shared by the benchmark scripts: repeated timings, their medians with the spread of the runs,
peak memory of native processes, and the verdict lines.

Every figure is the median of RUNS runs (VRQ_BENCH_RUNS, default 5) with the lowest and highest
run in brackets. Two things compared are run in turns (ours, theirs, ours, theirs, ...), so a
busy moment of the machine falls on both; their ratio is the ratio of the medians, and its
brackets are the lowest and highest of the runs' own ratios (ours in run i / theirs in run i)."""
import os
import statistics
import subprocess
import tempfile
import time

RUNS = int(os.environ.get("VRQ_BENCH_RUNS", "5"))
KIB = 1024
MIB = 1 << 20


class Spread:
    """Values of repeated runs: the median, the lowest and the highest."""

    def __init__(self, values):
        self.values = list(values)
        if not self.values:
            raise ValueError("no runs")

    @property
    def median(self):
        return statistics.median(self.values)

    @property
    def low(self):
        return min(self.values)

    @property
    def high(self):
        return max(self.values)

    def text(self, scale=1.0, digits=0, unit=""):
        """"123 ms (118-130)"."""
        f = "%%.%df" % digits
        return (f + "%s (" + f + "-" + f + ")") % (self.median * scale, unit, self.low * scale, self.high * scale)

    def ms(self):
        return self.text(1000, 0, " ms")

    def mib(self):
        return self.text(1.0 / MIB, 1, " MiB")


class Ratio:
    """Ours against theirs over paired runs: the ratio of the medians, the spread of the pairs'."""

    def __init__(self, ours, theirs):
        ours, theirs = Spread(ours), Spread(theirs)
        self.value = ours.median / theirs.median
        pairs = [a / b for a, b in zip(ours.values, theirs.values)]
        self.low, self.high = min(pairs), max(pairs)

    def text(self):
        return "%.2fx (%.2f-%.2f)" % (self.value, self.low, self.high)


def seconds_of(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def in_turns(*fns, runs=RUNS):
    """Each callable's wall seconds over `runs` rounds, the callables taking turns in each."""
    results = [[] for _ in fns]
    for _ in range(runs):
        for i, fn in enumerate(fns):
            results[i].append(seconds_of(fn))
    return results


def native_run(args, stdin=None, stdout=None, timeout=1800):
    """(wall seconds, peak resident set bytes) of a native program run to its end under
    /usr/bin/time, whose own small process is the one forked: Linux carries a parent's
    high-water mark into a child it forks, so measuring a child of this script directly would
    show at least this script's size."""
    with tempfile.NamedTemporaryFile(prefix="vrq-bench-time.") as report, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + list(args), stdin=stdin,
                              stdout=stdout if stdout is not None else subprocess.DEVNULL, stderr=err,
                              timeout=timeout)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            err.seek(0)
            raise SystemExit("%s failed (%d): %s" % (" ".join(args[:2]), done.returncode,
                                                     err.read().decode(errors="replace")[-2000:]))
        with open(report.name) as f:
            peak_kib = int(f.read().split()[-1])
    return seconds, peak_kib * KIB


def file_run(args, stdin_path=None, stdout_path=None):
    """native_run with standard input and output from and to files (None: nothing)."""
    with open(stdin_path or os.devnull, "rb") as source, open(stdout_path or os.devnull, "wb") as sink:
        return native_run(args, stdin=source, stdout=sink)


def zlib_stream_of(package, out):
    """Writes the zlib stream of a full package to `out`: it starts at byte 24, its length is the
    little-endian u32 at byte 20 (after the magic and the payload's length)."""
    with open(package, "rb") as f:
        head = f.read(24)
        length = int.from_bytes(head[20:24], "little")
        with open(out, "wb") as o:
            left = length
            while left:
                block = f.read(min(left, 8 * MIB))
                if not block:
                    raise SystemExit("%s: stream shorter than its stated length" % package)
                o.write(block)
                left -= len(block)
    return length


def goal(name, measured, passed):
    """One verdict line: "GOAL <what and the limit>: <measured> PASS|FAIL"."""
    print("GOAL %s: %s %s" % (name, measured, "PASS" if passed else "FAIL"), flush=True)
    return passed
