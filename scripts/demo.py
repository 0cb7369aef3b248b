#!/usr/bin/env python3
"""make demo: an installed product at version A updated to version B from a local update server.

Usage: demo.py BUILD   (inside tests/peers/with_peers.py --peers nginx; `make demo` does both)

Lays out B's update server with the publisher's tool (differential packages from A included),
serves it with nginx on a loopback port, prepares a fresh Wine machine where A is installed,
runs the installed engine with "/update /verysilent" (A's engine fetches B's and ends with
"New setup available."; that engine takes its place and the same command brings the rest), and
prints what happened. Then it does the same on a second fresh machine through the update service
vrqUpdSv (installed and started there; a client asks it on its pipe, as the product's tray program
does) and compares the two results. DEMO_DB_A and
DEMO_DB_B name virus databases to ship in A and B instead of the generated ones."""
import hashlib
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
# No __pycache__ left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
from update_machine import (PROGRAM, ask_update_service, install_a, install_update_service,  # noqa: E402
                            lay_out_servers, session_command, start_session, take_new_engine, wine)

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build"))


def digests(folder):
    result = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, folder)] = hashlib.md5(f.read()).hexdigest()
    return result


def ini_section(path, section):
    values, inside = {}, False
    try:
        with open(path, errors="replace") as f:
            for line in f:
                line = line.strip()
                if line.startswith("["):
                    inside = line.lower() == "[%s]" % section.lower()
                elif inside and "=" in line:
                    key, value = line.split("=", 1)
                    values[key] = value
    except OSError:
        pass
    return values


def code_text(code):
    """The engine's own message for a result code (its English string table)."""
    if code & 0xFFFFFF00 == 0x20000000:
        with open(os.path.join(TOP, "ui", "resources", "strings_eng.rc"), errors="replace") as f:
            match = re.search(r"^\s*%d\s+\"([^\"]*)\"" % (2800 + (code & 0xFF)), f.read(), re.M)
        if match:
            return match.group(1)
    return "Windows error %d" % code


def full_package_bytes(server, fetched_names):
    """The size of the newest full packages of the packages the update fetched anything for
    (package names have no dash; "name-ver.vpu" is full, "name-new-old.vpu" a difference)."""
    total = 0
    for package in sorted({name.split("-")[0] for name in fetched_names}):
        full = [f for f in os.listdir(server) if f.startswith(package + "-") and f.endswith(".vpu")
                and f.count("-") == 1]
        newest = max(full, key=lambda f: int(f[len(package) + 1:-4], 16), default=None)
        total += os.path.getsize(os.path.join(server, newest)) if newest else 0
    return total


def update(session, server_a, server_b, through_service):
    """Installs A on the session's machine and updates it as the field does; prints what
    happened and returns (exit codes, program files replaced, waiting, part changes)."""
    program = install_a(BUILD, session, server_a)
    setup = os.path.join(program, "Setup")
    engine = os.path.join(setup, "setup_rx_pro.exe")
    before_files = digests(program)
    before_parts = ini_section(os.path.join(setup, "setup.ini"), "Parts")
    print("installed: version A in %s (%d files)" % (PROGRAM, len(before_files)))
    if through_service:
        install_update_service(BUILD, session)
        print("update service: vrqUpdSv installed and started")
    log_path = os.path.join(setup, "setup.log")

    def run_update():
        """(exit code, what this run appended to setup.log)"""
        start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
        if through_service:
            print("asking vrqUpdSv: \"%s\\Setup\\setup_rx_pro.exe\" /update" % PROGRAM)
            result, code = ask_update_service(BUILD, session, PROGRAM + "\\Setup\\setup_rx_pro.exe",
                                              "/update")
            if result != 0:
                raise SystemExit("the update service answered result %d value 0x%08X" % (result, code))
        else:
            print("running: setup_rx_pro.exe /update /verysilent")
            code = wine(BUILD, session, engine, "/update", "/verysilent", check=False)
        with open(log_path, errors="replace") as f:
            f.seek(start)
            log = f.read()
        said = re.search(r"Return code: 0x%08X \[([^\]]*)\]" % code, log)
        print("  exit code: 0x%08X %s" % (code, said.group(1) if said else code_text(code)))
        return code, log

    code, first = run_update()
    codes = [code]
    log = first
    if code == 0x20000010:
        print("  the product takes the new engine (setup.ovr) and starts the update again")
        take_new_engine(program)
        code, second = run_update()
        codes.append(code)
        log = first + second
    fetched = re.findall(r"DldPackage: .*\\([^\\]+\.vpu), returned 0x00000000", log)
    moved = re.findall(r"Transferred bytes: (\d+)", log)
    if moved:
        full = full_package_bytes(server_b, fetched)
        print("fetched: %d bytes in %d packages over both runs (their full packages: %d bytes)"
              % (sum(int(m) for m in moved), len(fetched), full))
    after_files = digests(program)
    # Files in use wait under a temporary name beside them for the restart to move them in.
    changed = sorted(n for n in after_files if before_files.get(n) != after_files[n]
                     and not n.startswith("Setup") and not n.endswith(".tmp"))
    waiting = sorted(m.split("\\")[-1] for m in re.findall(r"MoveFileEx\([^,]+, ([^)]+)\)", log) if m != "NULL")

    def listed(names):
        return (" (" + ", ".join(names[:6]) + (", ..." if len(names) > 6 else "") + ")") if names else ""
    print("program files replaced now: %d%s" % (len(changed), listed(changed)))
    print("replaced at the next restart of Windows: %d%s" % (len(waiting), listed(waiting)))
    after_parts = ini_section(os.path.join(setup, "setup.ini"), "Parts")
    parts = []
    for key in sorted(after_parts):
        if before_parts.get(key) != after_parts[key]:
            parts.append("%s: %s -> %s" % (key[5:], before_parts.get(key, "?"), after_parts[key]))
            print("part " + parts[-1])
    restart = re.findall(r"NeedReboot=(\w+)", log)
    print("restart pending: %s" % (restart[-1] if restart else "unknown"))
    summary = ini_section(os.path.join(setup, "setup.ini"), "UpdateSummary")
    if summary:
        print("update summary: " + ", ".join("%s=%s" % item for item in summary.items()))
    changed_digests = {n: after_files[n] for n in changed}
    return program, (codes, changed_digests, waiting, parts)


def keep_logs(program):
    """The Wine machine goes with the demo; its logs and summary stay in the build folder."""
    setup = os.path.join(program, "Setup")
    kept = os.path.join(BUILD, "demo")
    shutil.rmtree(kept, ignore_errors=True)
    os.makedirs(kept)
    for source, name in ((os.path.join(setup, "setup.log"), "setup.log"),
                         (os.path.join(program, "DATA", "Log", "Setup.log"), "Setup-tab.log"),
                         (os.path.join(setup, "summary.txt"), "summary.txt"), (os.path.join(setup, "setup.ini"), "setup.ini")):
        if os.path.exists(source):
            shutil.copy(source, os.path.join(kept, name))
    print("logs and summary: %s (%s)" % (kept, ", ".join(sorted(os.listdir(kept)))))



def main():
    port, www = os.environ["VRQ_PEER_HTTP_PORT"], os.environ["VRQ_PEER_WWW"]
    url = "http://127.0.0.1:%s/demo" % port
    work = tempfile.mkdtemp(prefix="vrq-demo.")
    sessions = []
    try:
        server_a, server_b = lay_out_servers(BUILD, work, www, "demo", url)
        print("update server: %s (version B, %d files, differences from A)" % (url, len(os.listdir(server_b))))

        sessions.append(tempfile.mkdtemp(prefix="vrq-demo-wine."))
        start_session(sessions[-1])
        program, direct = update(sessions[-1], server_a, server_b, through_service=False)
        keep_logs(program)
        session_command("stop", sessions[-1])

        print()
        print("once more on a fresh machine, through the update service as the product's tray program asks it:")
        sessions.append(tempfile.mkdtemp(prefix="vrq-demo-wine."))
        start_session(sessions[-1])
        _, serviced = update(sessions[-1], server_a, server_b, through_service=True)
        aspects = ("exit codes", "program files replaced", "files waiting for the restart", "parts")
        same = [name for name, a, b in zip(aspects, direct, serviced) if a == b]
        differ = [name for name, a, b in zip(aspects, direct, serviced) if a != b]
        print("through the service: %s" % ("the same result as the direct run (" + ", ".join(same) + ")"
                                            if not differ else "differs from the direct run in " + ", ".join(differ)))
        if differ:
            raise SystemExit(1)
    finally:
        for session in sessions:
            session_command("stop", session)
            shutil.rmtree(session, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(os.path.join(www, "demo"), ignore_errors=True)


if __name__ == "__main__":
    main()
