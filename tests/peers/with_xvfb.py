#!/usr/bin/env python3
"""Runs a command with an X display of its own, so that it can show real windows.

    with_xvfb.py [--wine] [--] COMMAND [ARGS...]

A new Xvfb picks a free display number itself (-displayfd); the command sees it in DISPLAY and
the server is stopped by its pid afterwards. With --wine the command runs through
scripts/wine-exec (the session of scripts/wine-session.sh); give it a prefix of its own
(VRQ_FRESH_PREFIX=1) so that Wine's desktop process starts on this display. The exit status is
the command's.
"""
import os
import select
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
START_SECONDS = 30
STOP_SECONDS = 10


def start_xvfb():
    """Returns the running server and its display number."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb", buffering=0) as numbers:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([numbers], [], [], START_SECONDS)
            chunk = numbers.read(16) if ready else b""
            if not chunk:
                stop(server)
                raise SystemExit("with_xvfb.py: Xvfb gave no display number")
            number += chunk
    return server, int(number)


def stop(server):
    if server.poll() is None:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def main(argv):
    wine = False
    while argv and argv[0].startswith("--"):
        option = argv.pop(0)
        if option == "--":
            break
        if option == "--wine":
            wine = True
        else:
            raise SystemExit("with_xvfb.py: unknown option " + option)
    if not argv:
        raise SystemExit(__doc__)
    if wine:
        argv = [os.path.join(TOP, "scripts", "wine-exec")] + argv
    server, number = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=":%d" % number)
        return subprocess.call(argv, env=env)
    finally:
        stop(server)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
