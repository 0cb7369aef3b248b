"""An installed product at version A and version B's update server, as `make demo` and the
whole-run benchmark (bench/update_run_bench.py) both need them.

    releases(build, work, url)                 A's and B's release folders serving from url
    lay_out_servers(build, work, www, name, url)
                                               A's server tree (what A installed) and B's,
                                               served by nginx from www/name
    install_a(build, session, server_a)        the Wine machine of a session with A put in place
                                               by a test tool (the benchmark's; the demo installs
                                               with A's web installer)
    take_new_engine(program)                   what the product does after an update that ended
                                               with 0x20000010: the new engine takes the old's place
    wine(build, session, program, *args)       a Windows program's full 32-bit exit code, or
                                               a failure saying it timed out
    ask_update_service(build, session, program, *args)
                                               (result, value) of a request on its pipe, sent
                                               as the product's tray program sends it
"""
import os
import re
import shutil
import subprocess

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEY = os.path.join(TOP, "publisher", "keys", "demo-private.key")
PROGRAM = r"C:\Program Files\Vortiq Software\Ravix4"


def native_bin(build):
    return os.path.join(build, "native", "bin")


def win_bin(build):
    return os.path.join(build, "win64", "bin")


def releases(build, work, url):
    """A's and B's release folders, side by side as B's differences expect, serving from `url`."""
    # The Windows tree's releases: their programs are the very files its engine's table describes.
    source = os.path.join(build, "win64", "product", "release")
    for version in ("A", "B"):
        folder = os.path.join(work, "release", version)
        shutil.copytree(os.path.join(source, version), folder)
        path = os.path.join(folder, "release.ini")
        with open(path) as f:
            ini = f.read()
        ini = re.sub(r"\[servers\][^\[]*", "[servers]\nmain1=%s\n\n" % url, ini)
        ini = re.sub(r"\[mirrors\][^\[]*", "", ini)
        database = os.environ.get("DEMO_DB_" + version)
        if database:
            ini = re.sub(r"(\[package\.vpsm\][^\[]*?database=)[^\n]*", r"\g<1>" + os.path.abspath(database), ini)
        with open(path, "w") as f:
            f.write(ini)
    return os.path.join(work, "release")


def rxpub(build, *args):
    done = subprocess.run([os.path.join(native_bin(build), "rxpub")] + list(args), capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("rxpub %s failed: %s" % (args[0], done.stderr.strip()))


def lay_out_servers(build, work, www, name, url):
    """(A's server tree in `work`, B's in www/name): B's with differences from A."""
    folders = releases(build, work, url)
    server_a, server_b = os.path.join(work, "server-A"), os.path.join(www, name)
    rxpub(build, "release", "--key", KEY, os.path.join(folders, "A"), server_a)
    rxpub(build, "release", "--key", KEY, os.path.join(folders, "B"), server_b)
    return server_a, server_b


# How long a run of one of our programs may take before the runner ends it: an update against a
# slow server may well take minutes, so the bound only keeps a hung run from lasting forever.
RUN_BOUND_S = 1800
# The runner's own exit status for a program it ended at the bound (tests/tools/exitcode.cpp).
RUNNER_TIMED_OUT = 3


def wine(build, session, *args, check=True, timeout_s=RUN_BOUND_S):
    """The program's full 32-bit exit code (the shell beneath Wine sees only 8 bits of it); a
    program still running after `timeout_s` seconds (None: no bound) is ended and fails the
    caller as timed out."""
    env = dict(os.environ, VRQ_WINE_ROOT=session)
    bound = ["--timeout-ms", str(int(timeout_s * 1000)) if timeout_s else "0"]
    done = subprocess.run([os.path.join(TOP, "scripts", "wine-exec"), os.path.join(win_bin(build), "exitcode.exe")]
                          + bound + list(args), env=env, capture_output=True, text=True)
    name = os.path.basename(args[0])
    if done.returncode == RUNNER_TIMED_OUT and "timed out" in done.stdout:
        raise SystemExit("%s timed out: still running after %d s, ended" % (name, timeout_s))
    match = re.search(r"exit code (0x[0-9A-Fa-f]+)", done.stdout)
    if done.returncode != 0 or not match:
        raise SystemExit("%s could not be run: %s" % (name, done.stderr[-2000:]))
    code = int(match.group(1), 16)
    if check and code != 0:
        raise SystemExit("%s failed (0x%08X): %s" % (name, code, done.stderr[-2000:]))
    return code


def wine_output(build, session, program, *args, timeout=900):
    """(exit code as the shell sees it, standard output, standard error) of one of our Windows
    programs; a program that does not end in time fails the caller."""
    env = dict(os.environ, VRQ_WINE_ROOT=session)
    try:
        done = subprocess.run([os.path.join(TOP, "scripts", "wine-exec"), program] + list(args), env=env,
                              capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise SystemExit("%s did not end within %d s" % (os.path.basename(program), timeout))
    return done.returncode, done.stdout, done.stderr


def ask_update_service(build, session, program, *args):
    """(result, value) of the service's reply to a request to run `program` with `args`."""
    client = os.path.join(win_bin(build), "update_service_client.exe")
    code, out, err = wine_output(build, session, client, program, *args)
    match = re.search(r"result ([0-9A-F]{8}) value ([0-9A-F]{8})", out)
    if code != 0 or not match:
        raise SystemExit("the update service did not answer: %s" % (out + err).strip()[-2000:])
    return int(match.group(1), 16), int(match.group(2), 16)


def sign_program(build, path):
    """The publisher's trailer on a program file, as every published setup engine carries."""
    rxpub(build, "sign", "--kind", "trailer", "--key", KEY, path)


def unix_path(prefix, windows_path):
    """Where a C:\\ path of the Wine machine lies on this system."""
    return os.path.join(prefix, "drive_c", *windows_path[3:].split("\\"))


def install_a(build, session, server_a):
    """Writes what an installation of A leaves into the session's machine, A's engine in its
    setup folder; returns the program folder on this system."""
    prefix = os.path.join(session, "prefix")
    wine(build, session, os.path.join(win_bin(build), "install_fixture.exe"), PROGRAM,
         "Z:" + server_a.replace("/", "\\"))
    program = unix_path(prefix, PROGRAM)
    engine = os.path.join(program, "Setup", "setup_rx_pro.exe")
    shutil.copy(os.path.join(win_bin(build), "setup_rx_pro.exe"), engine)
    # Published with its signature: the update service starts no other.
    sign_program(build, engine)
    return program


def take_new_engine(program):
    """The engine an update left as "setup.ovr" (it ended with 0x20000010) replaces the one that
    ran, as the product's own programs do before they start the update again."""
    setup = os.path.join(program, "Setup")
    shutil.copy(os.path.join(setup, "setup.ovr"), os.path.join(setup, "setup_rx_pro.exe"))


def start_session(session):
    subprocess.run([os.path.join(TOP, "scripts", "wine-session.sh"), "start", session], check=True)


def session_command(command, session):
    """wine-session.sh's stop, halt or resume of a session folder."""
    subprocess.run([os.path.join(TOP, "scripts", "wine-session.sh"), command, session])
