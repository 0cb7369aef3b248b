"""Shared by the benchmark scripts: best-of-N wall time of a Python callable."""
import os
import time

RUNS = int(os.environ.get("VRQ_BENCH_RUNS", "5"))


def best_of(fn, runs=RUNS):
    """The shortest of `runs` calls, in milliseconds."""
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best * 1000
