#!/usr/bin/env python3
"""make demo: the product installed at version A by its web installer, then updated to version B
from a local update server.

Usage: demo.py BUILD   (inside tests/peers/with_peers.py --peers nginx; `make demo` does both)

Lays out A's and B's update servers with the publisher's tool (B's with differential packages from
A) and makes A's web installer with `rxpub installer --kind web` from the Windows tree's release A
(its server list names the nginx port). With A's server on nginx it runs that installer with
"/verysilent" on a fresh Wine machine, as a user's silent installation does, and prints what the
installation put in place: exit code, program files against the release's, the two services, the
uninstall entry, shortcuts, file types and start-up entry. Then B's server takes A's place and the
installed engine runs with "/update /verysilent" (A's engine fetches B's and ends with "New setup
available."; that engine takes its place and the same command brings the rest), and the demo prints
what happened. It does the same on a second fresh machine, installed by the same installer, through
the update service vrqUpdSv the installation registered (started there; a client asks it on its
pipe, as the product's tray program does) and compares the two results. DEMO_DB_A and DEMO_DB_B
name virus databases to ship in A and B instead of the generated ones."""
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
from update_machine import (KEY, PROGRAM, ask_update_service, lay_out_servers, rxpub,  # noqa: E402
                            session_command, start_session, take_new_engine, unix_path, win_bin, wine,
                            wine_output)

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


# The installer program's own codes (publisher/README.md "Installers").
INSTALLER_CODES = {0x2000FF01: "the installer is truncated or altered",
                   0x2000FF02: "the engine does not carry the publisher's signature",
                   0x2000FF03: "the temporary folder cannot take the files",
                   0x2000FF04: "the engine could not be started"}


def code_text(code):
    """The engine's own message for a result code (its English string table)."""
    if code in INSTALLER_CODES:
        return INSTALLER_CODES[code]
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


def serve(www, tree):
    """The tree nginx serves as the demo's update server from now on."""
    site = os.path.join(www, "demo")
    shutil.rmtree(site, ignore_errors=True)
    shutil.copytree(tree, site)


def reg_value(session, key, name=None):
    """A text value of the Wine machine's registry (None: the key's default value), or None."""
    args = ["reg", "query", key] + (["/v", name] if name else ["/ve"])
    code, out, _ = wine_output(BUILD, session, *args)
    for line in out.splitlines():
        match = re.match(r"\s+(.*?)\s+REG_(?:SZ|EXPAND_SZ|DWORD)\s+(.*)$", line)
        if code == 0 and match:
            return match.group(2).strip()
    return None


def compare_with_release(program, release):
    """(files installed from the release, those that differ from it, other files the
    installation wrote): the release keeps ROPATH, RWPATH (DATA) and SETUPPATH (Setup)."""
    released = {}
    for variable, installed_as in (("ROPATH", ""), ("RWPATH", "DATA"), ("SETUPPATH", "Setup")):
        top = os.path.join(release, "files", variable)
        for root, _, files in os.walk(top):
            for name in files:
                path = os.path.join(root, name)
                released[os.path.join(installed_as, os.path.relpath(path, top)).lower()] = path
    from_release, differ, others = 0, [], 0
    for root, _, files in os.walk(program):
        for name in files:
            path = os.path.join(root, name)
            source = released.get(os.path.relpath(path, program).lower())
            if source is None:
                others += 1
                continue
            from_release += 1
            with open(path, "rb") as a, open(source, "rb") as b:
                if a.read() != b.read():
                    differ.append(os.path.relpath(path, program))
    return from_release, differ, others


def install_by_installer(session, installer, www, server_a, release_a, show):
    """Runs A's web installer with "/verysilent" against A's server on the session's fresh
    machine; prints what the installation put in place when `show`, else one line. Returns the
    program folder on this system."""
    serve(www, server_a)
    if show:
        print("running: %s /verysilent" % os.path.basename(installer))
    code = wine(BUILD, session, installer, "/verysilent", check=False)
    program = unix_path(os.path.join(session, "prefix"), PROGRAM)
    if code & 0xFFFFFF00 != 0x20000000 or code & 0xFF > 1 or not os.path.isdir(program):
        log = os.path.join(program, "Setup", "setup.log")
        tail = open(log, errors="replace").read()[-3000:] if os.path.exists(log) else "(no setup.log)"
        raise SystemExit("the installation failed: 0x%08X %s\n%s" % (code, code_text(code), tail))
    with open(os.path.join(program, "Setup", "setup.log"), errors="replace") as f:
        said = re.search(r"Return code: 0x%08X \[([^\]]*)\]" % code, f.read())
    meaning = said.group(1) if said else code_text(code)
    from_release, differ, others = compare_with_release(program, release_a)
    # The uninstall entry and the update service start the engine the installation placed.
    if not os.path.exists(os.path.join(program, "Setup", "setup_rx_pro.exe")):
        raise SystemExit("the installation left no setup engine in %s" % os.path.join(program, "Setup"))
    if not show:
        print("installed by %s /verysilent: 0x%08X %s, %d program files"
              % (os.path.basename(installer), code, meaning, from_release))
        if differ:
            raise SystemExit("installed files differ from release A's: " + ", ".join(differ[:6]))
        return program
    print("  exit code: 0x%08X %s" % (code, meaning))
    print("  program files: %d in %s, %s (and %d the installation wrote: setup.ini, logs, packages)"
          % (from_release, PROGRAM, "all byte for byte release A's" if not differ
             else "%d differ from release A's (%s)" % (len(differ), ", ".join(differ[:6])), others))
    for name in ("Ravix! Antivirus", "vrqUpdSv"):
        code, out, err = wine_output(BUILD, session, os.path.join(win_bin(BUILD), "service_control.exe"),
                                     "query", name)
        fields = out.strip().split("\t")
        if code != 0 or len(fields) != 5:
            raise SystemExit("service %s is not installed: %s" % (name, (out + err).strip()[-500:]))
        print("  service %s: %s, %s (it starts with Windows), \"%s\" runs %s"
              % (name, fields[1], fields[2], fields[3], fields[4]))
    uninstall = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ravix!"
    print("  uninstall entry: \"%s\", %s" % (reg_value(session, uninstall, "DisplayName"),
                                             reg_value(session, uninstall, "UninstallString")))
    drive = os.path.join(session, "prefix", "drive_c")
    links = {}
    for root, _, files in os.walk(drive):
        for name in files:
            if name.lower().endswith((".lnk", ".url")) and "ravix" in os.path.join(root, name).lower():
                where = "C:\\" + os.path.relpath(root, drive).replace("/", "\\")
                links.setdefault(where, []).append(name)
    if not links:
        raise SystemExit("the installation made no shortcuts")
    for where in sorted(links):
        print("  shortcuts in %s: %s" % (where, ", ".join(sorted(links[where]))))
    types = []
    for extension in (".vrqs", ".vrqcs"):
        kind = reg_value(session, "HKCR\\" + extension)
        types.append("%s -> %s" % (extension, kind))
    command = reg_value(session, r"HKCR\vrqsfile\shell\open\command")
    print("  file types: %s, opened by %s" % (", ".join(types), command))
    print("  start-up entry: Ravix! = %s"
          % reg_value(session, r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run", "Ravix!"))
    return program


def start_installed_update_service(session):
    """Starts the update service the installation registered, unless it runs already (it starts
    with Windows; the demo's machine has not restarted since)."""
    code, out, err = wine_output(BUILD, session, os.path.join(win_bin(BUILD), "service_control.exe"),
                                 "start", "vrqUpdSv")
    if code not in (0, 1056):  # ERROR_SERVICE_ALREADY_RUNNING
        raise SystemExit("service_control start vrqUpdSv failed: %s" % (out + err).strip()[-2000:])


def update(session, program, www, server_b, through_service):
    """Updates the installed A on the session's machine from B's server as the field does;
    prints what happened and returns (exit codes, program files replaced, waiting, part changes)."""
    serve(www, server_b)
    setup = os.path.join(program, "Setup")
    engine = os.path.join(setup, "setup_rx_pro.exe")
    before_files = digests(program)
    before_parts = ini_section(os.path.join(setup, "setup.ini"), "Parts")
    if through_service:
        start_installed_update_service(session)
        print("update service: vrqUpdSv (registered by the installation) started")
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
    return codes, changed_digests, waiting, parts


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
        server_a, served_b = lay_out_servers(BUILD, work, www, "demo", url)
        # nginx serves A's tree while the installer runs and B's for the update, from one address.
        server_b = os.path.join(work, "server-B")
        shutil.move(served_b, server_b)
        release_a = os.path.join(work, "release", "A")
        installer = os.path.join(work, "ravix-A-web-setup.exe")
        rxpub(BUILD, "installer", "--kind", "web", "--key", KEY, release_a, installer)
        print("web installer: %s (%d bytes, release A's signed engine and server list: %s)"
              % (os.path.basename(installer), os.path.getsize(installer), url))
        print("update server: %s (version A to install, then version B, %d files, differences from A)"
              % (url, len(os.listdir(server_b))))

        sessions.append(tempfile.mkdtemp(prefix="vrq-demo-wine."))
        start_session(sessions[-1])
        program = install_by_installer(sessions[-1], installer, www, server_a, release_a, show=True)
        print()
        print("update to B from %s:" % url)
        direct = update(sessions[-1], program, www, server_b, through_service=False)
        keep_logs(program)
        session_command("stop", sessions[-1])

        print()
        print("once more on a fresh machine, through the update service as the product's tray program asks it:")
        sessions.append(tempfile.mkdtemp(prefix="vrq-demo-wine."))
        start_session(sessions[-1])
        program = install_by_installer(sessions[-1], installer, www, server_a, release_a, show=False)
        serviced = update(sessions[-1], program, www, server_b, through_service=True)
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
