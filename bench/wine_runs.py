"""Windows programs under Wine for the benchmarks: a session's environment, a run's wall time and
peak working set, and the desktop that a real Windows machine always has running.

Wine starts a session's desktop process (explorer.exe /desktop) with the first GUI program and
ends it about a second after the last one: a GUI program timed alone in a fresh session pays
0.4-0.65 s for that start. `Desktop` keeps one up, held by bench/gui_baseline.exe, before the
timed runs, as on Windows where the desktop is there before any program starts."""
import os
import subprocess
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KIB = 1024
# How long a benchmark's run of one program may last before it counts as hung.
RUN_BOUND_S = 1800


def wine_env(session):
    """The environment scripts/wine-env.sh gives a session's programs."""
    out = subprocess.run(["bash", "-c", '. "$1" "$2" && env -0', "-", os.path.join(TOP, "scripts", "wine-env.sh"),
                          session], check=True, capture_output=True).stdout
    return dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)


def session_command(command, session):
    """scripts/wine-session.sh's start, stop, halt or resume of a session folder (only ever ours)."""
    subprocess.run([os.path.join(TOP, "scripts", "wine-session.sh"), command, session], check=command != "stop")


def wine_run(session, program, *args, timeout=RUN_BOUND_S):
    """(wall seconds, peak working set bytes, exit status as the shell sees it) of a Windows
    program run by `wine` under /usr/bin/time. Wine turns its own process into the program's
    (exec, same pid), so the peak resident set time reports is the program's peak working set
    (what Wine's GetProcessMemoryInfo reads too, from /proc)."""
    with tempfile.NamedTemporaryFile(prefix="vrq-bench-time.") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, "wine", program] + list(args),
                              env=wine_env(session), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout)
        seconds = time.perf_counter() - start
        with open(report.name) as f:
            lines = f.read().split()
    peak = int(lines[-1]) * KIB if lines and lines[-1].isdigit() else 0
    return seconds, peak, done.returncode


def wine_processes(prefix, image):
    """Pids of the processes of that Wine prefix whose command line names `image`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read().lower()
            if image.lower().encode() not in cmdline:
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            continue
    return found


class Desktop:
    """The session's desktop, up from `start` until its session stops (or `hold_s` passes).
    Its keeper is a hidden window of gui_baseline.exe; `start` waits until that window exists
    and Wine's desktop process is there, at most `timeout_s`."""

    def __init__(self, session, win_bin, hold_s=3600, timeout_s=60):
        self.session, self.win_bin = session, win_bin
        self.hold_s, self.timeout_s = hold_s, timeout_s
        self.keeper = None

    def start(self):
        ready = os.path.join(self.session, "desktop.ready")
        if os.path.exists(ready):
            os.remove(ready)
        self.keeper = subprocess.Popen(["wine", os.path.join(self.win_bin, "gui_baseline.exe"), "hold",
                                        "Z:" + ready.replace("/", "\\"), str(self.hold_s)],
                                       env=wine_env(self.session), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        prefix = os.path.join(self.session, "prefix")
        deadline = time.monotonic() + self.timeout_s
        while time.monotonic() < deadline:
            if self.keeper.poll() is not None:
                raise SystemExit("the desktop's keeper ended with %d before the desktop was up" % self.keeper.returncode)
            if os.path.exists(ready) and wine_processes(prefix, "explorer.exe"):
                return self
            time.sleep(0.05)
        raise SystemExit("the Wine desktop was not up after %d s" % self.timeout_s)

    def wait_ended(self, timeout_s=60):
        """After the session stopped: the keeper has gone with it."""
        if self.keeper is not None:
            try:
                self.keeper.wait(timeout=timeout_s)
            except subprocess.TimeoutExpired:
                raise SystemExit("the desktop's keeper did not end with its Wine session")
