#!/usr/bin/env python3
"""The whole update run against the sum of its parts: "/update /verysilent" of the real engine
from version A to version B (the machine and server of `make demo`), under Wine from nginx on
loopback, against its parts: a GUI process of the engine's kind doing nothing
(bench/gui_baseline.exe), the same requests fetched by curl and the same packages rebuilt natively.
And the same run with 3,000 files that are none of the product's in its program folder.
Usage: update_run_bench.py BUILD   (inside tests/peers/with_peers.py --peers nginx)

Each run gets a fresh copy of a machine where A is installed, with its own wineserver started
and warmed and its desktop up beforehand, as on Windows: the Wine session's start and its
desktop's are not counted, the start of the engine's own Wine process is. Reported: medians of
VRQ_BENCH_RUNS runs (default 5) with the lowest and highest, of the wall time, the bytes fetched
and the engine process's peak working set (VmHWM read from /proc while it runs; the engine is
this script's direct child, so its ru_maxrss is printed beside it as a check; that one is at
least this script's own size, which Linux carries into a spawned child).
VRQ_BENCH_PROFILE=1 adds one run under perf: where the samples fall, and the engine's functions."""
import bisect
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
# No __pycache__ left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(TOP, "scripts"))
from update_machine import (install_a, lay_out_servers, native_bin, session_command,  # noqa: E402
                            start_session, take_new_engine, win_bin, wine)
sys.path.insert(0, HERE)
import timing  # noqa: E402
from timing import Ratio, Spread  # noqa: E402
from wine_runs import Desktop  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
RUNS = timing.RUNS
TIME_GOAL = 1.5           # the whole run against the sum of its parts
EXTRA_FILES = 3000        # files that are none of the product's, in its program folder
EXTRA_FILES_GOAL = 1.10   # the run with them against the run without
ENGINE = "setup_rx_pro.exe"
KIB = 1024
MIB = 1 << 20


def wine_env(session):
    """The environment scripts/wine-env.sh gives a session's programs."""
    out = subprocess.run(["bash", "-c", '. "$1" "$2" && env -0', "-", os.path.join(TOP, "scripts", "wine-env.sh"),
                          session], check=True, capture_output=True).stdout
    return dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)


def fresh_copy(installed, program, extra_files):
    """A session folder holding a copy of the installed machine, with `extra_files` files that
    are none of the product's in its program folder, its wineserver started and warm."""
    session = tempfile.mkdtemp(prefix="vrq-bench-run-wine.")
    for folder in ("prefix", "home"):
        subprocess.run(["cp", "-a", os.path.join(installed, folder), os.path.join(session, folder)], check=True)
    copied = program.replace(os.path.join(installed, "prefix"), os.path.join(session, "prefix"), 1)
    for i in range(extra_files):
        with open(os.path.join(copied, "unrelated-%04d.dat" % i), "wb") as f:
            f.write(b"%04d" % i * 256)
    open(os.path.join(session, ".ready"), "w").close()
    session_command("resume", session)
    return session


class Tail:
    """The lines a file gains, each with the time it was first seen."""

    def __init__(self, path, start):
        self.path, self.start = path, start
        self.offset = os.path.getsize(path) if os.path.exists(path) else 0
        self.pending, self.lines = b"", []

    def read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                chunk = f.read()
        except OSError:
            return
        self.offset += len(chunk)
        *complete, self.pending = (self.pending + chunk).split(b"\n")
        now = time.perf_counter() - self.start
        self.lines += [(now, line.decode(errors="replace").rstrip()) for line in complete]


class Watch(threading.Thread):
    """Reads VmHWM of a process from /proc until it ends: its peak resident set, which is what
    Windows calls the peak working set of the process Wine runs it in. Beside it, the lines that
    nginx's access log gains, with the times they come (its own stamps have whole seconds)."""

    def __init__(self, pid, tails):
        super().__init__(daemon=True)
        self.pid, self.tails = pid, tails
        self.peak, self.image, self.done = 0, "", threading.Event()

    def run(self):
        while not self.done.is_set():
            for tail in self.tails:
                tail.read()
            try:
                with open("/proc/%d/status" % self.pid) as f:
                    status = f.read()
                with open("/proc/%d/cmdline" % self.pid, "rb") as f:
                    cmdline = f.read()
            except OSError:
                status, cmdline = "", b""
            match = re.search(r"VmHWM:\s+(\d+) kB", status)
            if match:
                self.peak = max(self.peak, int(match.group(1)) * KIB)
            if ENGINE.encode() in cmdline:
                self.image = ENGINE
            self.done.wait(0.005)
        for tail in self.tails:
            tail.read()


def timed_wine(session, program, *args, watched=()):
    """(wall seconds, VmHWM bytes, ru_maxrss bytes, the image the process became, exit status,
    CPU seconds, the lines each watched file gained with their times) of a Windows program
    started by `wine` as this script's child; Wine turns the child itself into the program's
    process (exec, same pid), so its rusage is the program's."""
    env = wine_env(session)
    start = time.perf_counter()
    tails = [Tail(path, start) for path in watched]
    process = subprocess.Popen(["wine", program] + list(args), env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    watch = Watch(process.pid, tails)
    watch.start()
    # wait4 rather than Popen's wait, for the child's own resource usage.
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    watch.done.set()
    watch.join()
    return dict(seconds=seconds, peak=watch.peak, maxrss=usage.ru_maxrss * KIB, image=watch.image,
                status=process.returncode, cpu=usage.ru_utime + usage.ru_stime, lines=[t.lines for t in tails])


def new_requests(access_log, offset):
    """(method, path, status, body bytes) of each request nginx logged after `offset`."""
    with open(access_log, errors="replace") as f:
        f.seek(offset)
        lines = f.read().splitlines()
    requests = []
    for line in lines:
        match = re.search(r'"(\w+) (\S+) HTTP/[\d.]+" (\d+) (\d+)', line)
        if match:
            requests.append((match.group(1), match.group(2), int(match.group(3)), int(match.group(4))))
    return requests


def wineserver_cpu(prefix):
    """CPU seconds the wineserver of a prefix has used so far (the engine's requests to it run
    there, outside the engine's own process)."""
    ticks = os.sysconf("SC_CLK_TCK")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/comm" % pid) as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / ticks
        except OSError:
            continue
    return None


def request_profile(lines, seconds):
    """(when the first request came, the last, how long after it the engine ended)."""
    if not lines:
        return None, None, None
    return lines[0][0], lines[-1][0], seconds - lines[-1][0]


def unix_status(code):
    return code & 0xFF or (1 if code else 0)


def engine_run(installed, program, access_log, extra_files=0):
    session = fresh_copy(installed, program, extra_files)
    desktop = Desktop(session, win_bin(BUILD))
    try:
        prefix_program = program.replace(os.path.join(installed, "prefix"), os.path.join(session, "prefix"), 1)
        setup = os.path.join(prefix_program, "Setup")
        desktop.start()
        # Wine's own cost of a process in this warm machine with its desktop up: a console
        # program that only prints its usage, and a GUI program of the engine's kind.
        trivial = timed_wine(session, os.path.join(win_bin(BUILD), "exitcode.exe"))
        gui = timed_wine(session, os.path.join(win_bin(BUILD), "gui_baseline.exe"))
        if gui["status"] != 0:
            raise SystemExit("gui_baseline.exe ended with %d" % gui["status"])
        offset = os.path.getsize(access_log)
        log_path = os.path.join(setup, "setup.log")
        log_start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
        server_before = wineserver_cpu(os.path.join(session, "prefix"))
        run = timed_wine(session, os.path.join(setup, ENGINE), "/update", "/verysilent", watched=[access_log])
        server_after = wineserver_cpu(os.path.join(session, "prefix"))
        run["server_cpu"] = server_after - server_before if server_before is not None and server_after is not None else 0
        with open(log_path, errors="replace") as f:
            f.seek(log_start)
            log = f.read()
        code = re.findall(r"Return code: (0x[0-9A-Fa-f]{8})", log)
        # Wine ends its process with the low 8 bits of the code, or 1 where those are all 0 and
        # the code is not.
        if not code or unix_status(int(code[-1], 16)) != run["status"]:
            raise SystemExit("the engine ended with status %d and no matching return code in its log:\n%s"
                             % (run["status"], log[-3000:]))
        moved = re.search(r"Transferred bytes: (\d+)", log)
        run["first_request"], run["last_request"], run["after_last"] = request_profile(run["lines"][0], run["seconds"])
        run.update(code=code[-1], transferred=int(moved.group(1)) if moved else None,
                   requests=new_requests(access_log, offset), trivial_seconds=trivial["seconds"],
                   trivial_peak=trivial["peak"], gui_seconds=gui["seconds"], gui_peak=gui["peak"])
        return run
    finally:
        session_command("stop", session)
        desktop.wait_ended()
        shutil.rmtree(session, ignore_errors=True)


def run_child(args):
    """(wall seconds, peak resident set bytes, what it printed) of a native program run to its
    end. The peak is VmHWM read while it runs, not its ru_maxrss: Linux carries the parent's
    high-water mark into a spawned child, so a small child would show this script's size."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        watch = Watch(process.pid, [])
        watch.start()
        process.wait()
        seconds = time.perf_counter() - start
        watch.done.set()
        watch.join()
        out.seek(0)
        err.seek(0)
        if process.returncode != 0:
            raise SystemExit("%s failed: %s" % (" ".join(args[:2]), err.read().decode(errors="replace")))
        return seconds, watch.peak, out.read().decode()


def curl_fetch(base, requests, out):
    """curl fetching the engine's GET requests in its order, one process keeping its connection,
    each answer written to a file as the engine writes its packages."""
    args = ["curl", "-sS"]
    for i, (_, path, _, _) in enumerate(requests):
        args += ["-o", os.path.join(out, "%03d" % i), base + path]
    return run_child(args)[:2]


def differences(requests):
    """Names of the differential packages fetched: "name-new-old.vpu", names without a dash."""
    names = []
    for _, path, status, _ in requests:
        name = path.rsplit("/", 1)[-1]
        if status == 200 and re.fullmatch(r"[^-]+-[0-9a-fA-F]+-[0-9a-fA-F]+\.vpu", name):
            names.append(name)
    return names


def native_rebuilds(server_a, server_b, names, out):
    """(seconds, peak resident set bytes) of rebuilding each new full package from the old one and
    its difference with the package store's own rebuild, built natively (vrq_bench). The time
    is vrq_bench's own, without its process's start: the engine rebuilds in its own process."""
    total, peak = 0.0, 0
    for name in names:
        package, new, old = name[:-4].split("-")
        _, rss, printed = run_child([os.path.join(native_bin(BUILD), "vrq_bench"), "rebuild",
                                     os.path.join(server_a, "%s-%s.vpu" % (package, old)), os.path.join(server_b, name),
                                     os.path.join(out, "%s-%s.vpu" % (package, new)), "1"])
        total, peak = total + float(printed.split()[0]) / 1000, max(peak, rss)
    return total, peak


def code_symbols(exe):
    """(address, name) of the functions of a Windows program, by address."""
    out = subprocess.run(["x86_64-w64-mingw32-nm", "-C", "--defined-only", exe], capture_output=True, text=True).stdout
    symbols = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tT":
            symbols.append((int(parts[0], 16), parts[2]))
    return sorted(symbols)


def perf_profile(installed, program):
    """One more run under `perf record`: the shares of the samples by process and library, and
    the engine's own functions (perf sees the Windows image as anonymous code; its addresses are
    the image's own, resolved here with nm)."""
    if not shutil.which("perf"):
        print("  profile: perf is not installed")
        return
    session = fresh_copy(installed, program, 0)
    data = os.path.join(session, "perf.data")
    desktop = Desktop(session, win_bin(BUILD))
    try:
        desktop.start()
        engine = os.path.join(program.replace(os.path.join(installed, "prefix"), os.path.join(session, "prefix"), 1),
                              "Setup", ENGINE)
        done = subprocess.run(["perf", "record", "-F", "2000", "-o", data, "--", "wine", engine, "/update", "/verysilent"],
                              env=wine_env(session), stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if not os.path.exists(data):
            print("  profile: perf record failed: %s" % done.stderr.strip()[-500:])
            return

        def report(*args):
            return subprocess.run(["perf", "report", "-i", data, "--no-children", "--stdio", "-g", "none"] + list(args),
                                  capture_output=True, text=True).stdout.splitlines()
        print("  profile of one more run (perf, share of all samples), by process and library:")
        rows = [line for line in report("--sort", "comm,dso") if line.strip() and not line.startswith("#")]
        for line in rows[:10]:
            print("    " + " ".join(line.split()))
        symbols = code_symbols(os.path.join(BUILD, "win64", "product", "B", "bin", ENGINE))
        addresses = [a for a, _ in symbols]
        shares = {}
        for line in report("--comm", ENGINE[:15], "--sort", "dso,sym"):
            match = re.match(r"\s*([\d.]+)%\s+\[JIT\].*\[\.\] 0x([0-9a-f]+)", line)
            if match:
                at = bisect.bisect_right(addresses, int(match.group(2), 16)) - 1
                name = symbols[at][1] if at >= 0 else "?"
                shares[name] = shares.get(name, 0) + float(match.group(1))
        print("  the engine's own functions (%.1f %% in all):" % sum(shares.values()))
        for name, share in sorted(shares.items(), key=lambda item: -item[1])[:8]:
            print("    %5.2f %%  %s" % (share, name[:100]))
    finally:
        session_command("stop", session)
        desktop.wait_ended()
        shutil.rmtree(session, ignore_errors=True)


def median(values):
    return statistics.median(values)


def main():
    port, www = os.environ["VRQ_PEER_HTTP_PORT"], os.environ["VRQ_PEER_WWW"]
    # with_peers.py keeps nginx's folder, and its access log, beside the folder it serves.
    access_log = os.path.join(os.path.dirname(www), "nginx", "access.log")
    base = "http://127.0.0.1:%s" % port
    work = tempfile.mkdtemp(prefix="vrq-bench-run.")
    installed = tempfile.mkdtemp(prefix="vrq-bench-installed-wine.")
    try:
        server_a, server_b = lay_out_servers(BUILD, work, www, "run-bench", base + "/run-bench")
        start_session(installed)
        program = install_a(BUILD, installed, server_a)
        # The update's first half, not timed: A's engine fetches B's and ends with 0x20000010.
        engine = os.path.join(program, "Setup", ENGINE)
        first_half = wine(BUILD, installed, engine, "/update", "/verysilent", check=False)
        if first_half != 0x20000010:
            raise SystemExit("A's engine ended with 0x%08X instead of fetching B's engine" % first_half)
        take_new_engine(program)
        # The registry reaches its files only when the server exits; every run copies the result.
        session_command("halt", installed)
        # In turns: without the unrelated files, with them.
        runs, crowded = [], []
        for _ in range(RUNS):
            runs.append(engine_run(installed, program, access_log))
            crowded.append(engine_run(installed, program, access_log, EXTRA_FILES))

        first = runs[0]
        gets = [r for r in first["requests"] if r[0] == "GET"]
        others = [r for r in first["requests"] if r[0] != "GET"]
        if any(sorted(r["requests"]) != sorted(first["requests"]) for r in runs + crowded):
            print("note: the runs did not all make the same requests; the reference repeats the first run's")
        fetch_dir = os.path.join(work, "curl")
        rebuild_dir = os.path.join(work, "rebuilt")
        fetches, rebuilds = [], []
        for _ in range(RUNS):
            for folder in (fetch_dir, rebuild_dir):
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
            fetches.append(curl_fetch(base, gets, fetch_dir))
            rebuilds.append(native_rebuilds(server_a, server_b, differences(gets), rebuild_dir))
        curl_bytes = sum(os.path.getsize(os.path.join(fetch_dir, n)) for n in os.listdir(fetch_dir))
        logged_bytes = sum(r[3] for r in first["requests"])

        engine_s = [r["seconds"] for r in runs]
        gui_s = [r["gui_seconds"] for r in runs]
        fetch_s, rebuild_s = [f[0] for f in fetches], [r[0] for r in rebuilds]
        parts_s = [g + f + b for g, f, b in zip(gui_s, fetch_s, rebuild_s)]
        engine_peak = median([r["peak"] for r in runs])
        parts_peak = max(median([f[1] for f in fetches]), median([r[1] for r in rebuilds]))
        print('whole update run "/update /verysilent" A -> B under Wine from nginx on loopback, its desktop up; '
              "median (lowest-highest) of %d runs" % RUNS)
        print("  engine: exit code %s, %d requests (%d GET, %d other: %s), %d body bytes in nginx's log%s"
              % (first["code"], len(first["requests"]), len(gets), len(others),
                 ", ".join(sorted({"%s %d" % (r[0], r[2]) for r in others})) or "none", logged_bytes,
                 "" if first["transferred"] is None else ', "Transferred bytes: %d" in its log' % first["transferred"]))
        print("  parts: a GUI process doing nothing (gui_baseline.exe) %s; curl fetching the same %d GETs (%d bytes) %s;"
              " native rebuild of %d differential packages %s (in-process time); sum %s"
              % (Spread(gui_s).ms(), len(gets), curl_bytes, Spread(fetch_s).ms(), len(differences(gets)),
                 Spread(rebuild_s).ms(), Spread(parts_s).ms()))
        print("  wall time: engine %s (its Wine process's start counted, the Wine session's and desktop's not)"
              % Spread(engine_s).ms())
        print("  with %d unrelated files in the program folder: engine %s"
              % (EXTRA_FILES, Spread([r["seconds"] for r in crowded]).ms()))
        print("  bytes fetched: engine %d against curl %d: ratio %.3f" % (logged_bytes, curl_bytes,
                                                                       logged_bytes / curl_bytes))
        print("  peak working set: engine %s (VmHWM of its process, %s; its ru_maxrss %.1f MiB) against %.1f MiB"
              " (the larger of curl's and the rebuild's VmHWM): ratio %.2f; a GUI process doing nothing %s"
              % (Spread([r["peak"] for r in runs]).mib(), first["image"] or "?",
                 median([r["maxrss"] for r in runs]) / MIB, parts_peak / MIB, engine_peak / parts_peak,
                 Spread([r["gui_peak"] for r in runs]).mib()))
        print("  where the engine's time goes (medians):")
        print("    a console program's Wine process here: %.0f ms, %.1f MiB"
              % (median([r["trivial_seconds"] for r in runs]) * 1000, median([r["trivial_peak"] for r in runs]) / MIB))
        print("    CPU: the engine's process %.0f ms, the wineserver on its behalf %.0f ms"
              % (median([r["cpu"] for r in runs]) * 1000, median([r["server_cpu"] for r in runs]) * 1000))
        print("    first request at %.0f ms, last at %.0f ms, the engine's end %.0f ms after it"
              % (median([r["first_request"] or 0 for r in runs]) * 1000,
                 median([r["last_request"] or 0 for r in runs]) * 1000, median([r["after_last"] or 0 for r in runs]) * 1000))
        whole = Ratio(engine_s, parts_s)
        timing.goal("whole update run <= %.1fx its parts (GUI process + curl + native rebuild), desktop up"
                    % TIME_GOAL, whole.text(), whole.value <= TIME_GOAL)
        files = Ratio([r["seconds"] for r in crowded], engine_s)
        timing.goal("whole update run with %d unrelated files in the program folder <= %.2fx the run without"
                    % (EXTRA_FILES, EXTRA_FILES_GOAL), files.text(), files.value <= EXTRA_FILES_GOAL)
        if os.environ.get("VRQ_BENCH_PROFILE") == "1":
            perf_profile(installed, program)
    finally:
        session_command("stop", installed)
        shutil.rmtree(installed, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(os.path.join(www, "run-bench"), ignore_errors=True)


if __name__ == "__main__":
    main()
