#!/usr/bin/env python3
"""rxpub as a new user meets it: a wrong command line is refused with exit code 2 and the reason,
work that fails exits 1 saying what failed, and the commands work as publisher/README.md says.
Usage: rxpub_command_line.py RXPUB"""
import os
import stat
import subprocess
import sys
import tempfile

RXPUB = sys.argv[1]
KEYS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "publisher", "keys")
PRIVATE = os.path.join(KEYS, "demo-private.key")
PUBLIC = os.path.join(KEYS, "demo-public.key")
failures = []
checks = []


def rxpub(*args):
    return subprocess.run([RXPUB, *args], capture_output=True, text=True)


def expect(condition, what, result=None):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition and result is not None:
        print("     exit %d, stdout %r, stderr %r" % (result.returncode, result.stdout, result.stderr))
    checks.append(what)
    if not condition:
        failures.append(what)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    """The file's bytes; None when it is missing."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def main():
    with tempfile.TemporaryDirectory() as work:
        path = lambda name: os.path.join(work, name)
        write(path("file.bin"), b"content to sign\r\n")

        # Each refused command line is a working one (checked first) with one thing changed.
        sign = ["sign", "--kind", "trailer", "--key", PRIVATE, path("file.bin")]
        verify = ["verify", "--key", PUBLIC, "--mode", "2", path("file.bin")]
        result = rxpub(*sign)
        expect(result.returncode == 0, "the working sign command", result)
        result = rxpub(*verify)
        expect(result.returncode == 0, "the working verify command", result)
        write(path("payload.bin"), b"payload")
        for args in (["pack", path("payload.bin"), path("pkg-1.vpu")],
                     ["sign", "--kind", "trailer", "--key", PRIVATE, path("pkg-1.vpu")],
                     ["partinfo", "--key", PRIVATE, path("part-prg-1.vpu"), path("pkg-1.vpu")]):
            rxpub(*args)
        catalogue = ["catalogue", "--key", PRIVATE, "--forbid", "548", "--time", "1700000000",
                     path("prod-rx_pro.vpu"), path("part-prg-1.vpu") + ":program"]
        result = rxpub(*catalogue)
        expect(result.returncode == 0, "the working catalogue command", result)

        def changed(args, old, new):
            at = args.index(old)
            return args[:at] + new + args[at + 1:]

        refused = [
            (changed(sign, "--kind", ["--kidn"]), "rxpub: unknown option '--kidn' for 'sign'"),
            (sign[:3] + [path("file.bin"), "--key"], "rxpub: option '--key' needs a value"),
            (["sign", "--key", "--kind", "trailer", path("file.bin")], "rxpub: option '--key' needs a value"),
            (sign[:3] + sign[5:], "rxpub sign: --key is required for --kind trailer"),
            (changed(sign, "trailer", ["trailr"]), "rxpub sign: --kind must be trailer, text or digest, not 'trailr'"),
            (sign[:1] + sign[3:], "rxpub sign: --kind is required"),
            (sign + [path("file.bin")], "rxpub sign: expects FILE, got 2 arguments"),
            (sign[:-1] + ["--prefix", ";", path("file.bin")], "rxpub sign: --prefix applies only to --kind digest"),
            (sign[:-1] + ["--key", PRIVATE, path("file.bin")], "rxpub: option '--key' is given twice"),
            (changed(verify, "2", ["two"]), "rxpub verify: --mode must be a number, not 'two'"),
            (verify[:-1] + ["--expect", "ab" * 39 + "a", path("file.bin")], "rxpub verify: --expect needs 80 hex digits"),
            (changed(catalogue, "1700000000", ["noon"]), "rxpub catalogue: --time must be a number of seconds"),
            (changed(catalogue, "548", ["5x"]), "rxpub catalogue: --forbid must be a build number, not '5x'"),
            (["pack", path("payload.bin")], "rxpub pack: expects PAYLOAD PACKAGE, got 1 argument"),
            (["sgin"] + sign[1:], "rxpub: unknown command 'sgin'"),
        ]
        for args, message in refused:
            result = rxpub(*args)
            expect(result.returncode == 2 and result.stderr.startswith(message) and "rxpub keygen" not in result.stderr,
                   "refused with the reason, not the whole usage: " + message, result)

        # Work that fails on a usable command line exits 1, never as a refused command line.
        os.makedirs(path("a folder"))
        failing = [
            (["pack", path("missing.bin"), path("out.vpu")], "rxpub: cannot read " + path("missing.bin")),
            (["pack", path("payload.bin"), path("a folder")], "rxpub: cannot write " + path("a folder")),
            (["unpack", path("file.bin"), path("out.bin")], "rxpub: " + path("file.bin") + " is not a sound full package"),
            (["sign", "--kind", "trailer", "--key", PUBLIC, path("file.bin")], "rxpub: "),
        ]
        for args, message in failing:
            result = rxpub(*args)
            expect(result.returncode == 1 and result.stderr.startswith(message) and "usage:" not in result.stderr,
                   "a failure exits 1 saying what failed: " + " ".join(args[:1]) + " " + message, result)
        result = rxpub("verify", "--key", PUBLIC, path("file.bin") + "x")
        expect(result.returncode == 1 and "rejected" in result.stdout, "verify rejects a missing file with 1", result)

        # The usage text: asked for, or with nothing to do.
        result = rxpub("--help")
        expect(result.returncode == 0 and "rxpub release --key" in result.stdout
               and "1 failed" in result.stdout and "2 command line refused" in result.stdout,
               "--help prints the usage and the exit codes", result)
        result = rxpub()
        expect(result.returncode == 2 and "rxpub release --key" in result.stderr, "no arguments print the usage", result)

        # keygen makes the folder it is given, and never writes over a key.
        folder = path("new/keys")
        result = rxpub("keygen", folder)
        expect(result.returncode == 0 and os.path.exists(os.path.join(folder, "public.key")),
               "keygen makes a missing folder and its parents", result)
        private = os.path.join(folder, "private.key")
        expect(os.path.exists(private) and stat.S_IMODE(os.stat(private).st_mode) == 0o600,
               "the private key is readable by its owner only")
        before = read(private)
        result = rxpub("keygen", folder)
        expect(before is not None and result.returncode == 1 and "already exists" in result.stderr
               and read(private) == before,
               "keygen refuses a folder that holds a key", result)

        # A digest block needs no key.
        write(path("mirrors.def"), b"[servers]\r\n")
        result = rxpub("sign", "--kind", "digest", path("mirrors.def"))
        expect(result.returncode == 0 and read(path("mirrors.def")).endswith(b"VRQ_MD5a\r\n"),
               "sign --kind digest works without --key", result)
        result = rxpub("verify", "--key=" + PUBLIC, "--mode=3", path("mirrors.def"))
        expect(result.returncode == 0, "options in the --name=value form", result)
        result = rxpub("digest", "--", path("mirrors.def"))
        expect(result.returncode == 0 and result.stdout.endswith(path("mirrors.def") + "\n"),
               "'--' ends the options", result)

        # partinfo takes a chain a client can walk, and refuses one it cannot, naming the file.
        os.makedirs(path("resigned"))
        for version in (1, 2, 3):
            write(path("v%d.bin" % version), b"payload of version %d\n" % version * 50)
            rxpub("pack", path("v%d.bin" % version), path("pkg-%d.vpu" % version))
            rxpub("sign", "--kind", "trailer", "--key", PRIVATE, path("pkg-%d.vpu" % version))
        # Another build of version 3: signed as validly, but not what the step rebuilds.
        write(path("v3-other.bin"), b"payload of version 3, built again\n" * 50)
        rxpub("pack", path("v3-other.bin"), path("resigned/pkg-3.vpu"))
        rxpub("sign", "--kind", "trailer", "--key", PRIVATE, path("resigned/pkg-3.vpu"))
        rxpub("diff", "--key", PRIVATE, path("pkg-2.vpu"), path("pkg-3.vpu"), path("pkg-3-2.vpu"))
        rxpub("diff", "--key", PRIVATE, path("pkg-1.vpu"), path("pkg-2.vpu"), path("pkg-2-1.vpu"))
        result = rxpub("partinfo", "--key", PRIVATE, path("part-prg-3.vpu"),
                       path("pkg-3.vpu"), path("pkg-3-2.vpu"), path("pkg-2-1.vpu"))
        expect(result.returncode == 0 and read(path("part-prg-3.vpu")) is not None, "partinfo of a whole chain", result)
        for files, message in (
                (["pkg-3.vpu", "pkg-2-1.vpu"], path("pkg-2-1.vpu") + " leaves a gap"),
                (["resigned/pkg-3.vpu", "pkg-3-2.vpu"],
                 path("pkg-3-2.vpu") + " carries another signature than " + path("resigned/pkg-3.vpu"))):
            result = rxpub("partinfo", "--key", PRIVATE, path("part-bad-3.vpu"), *[path(f) for f in files])
            expect(result.returncode == 1 and result.stderr.startswith("rxpub: " + message)
                   and read(path("part-bad-3.vpu")) is None, "partinfo refuses: " + message, result)

        # release writes the additional-files list a client checks with the prefix ";", and no
        # mirror list when there are no mirrors.
        os.makedirs(path("release/extra"))
        write(path("release/extra/tasks.xml"), b"<tasks/>")
        write(path("release/release.ini"),
              b"[release]\ntime=1700000000\n[servers]\nmain1=http://a/rx\n[addfiles]\nadmin/Tasks.xml=extra/tasks.xml\n")
        result = rxpub("release", "--key", PRIVATE, path("release"), path("server"))
        expect(result.returncode == 0, "release", result)
        result = rxpub("verify", "--key", PUBLIC, "--mode", "3", "--prefix", ";", path("server/addfiles_rx_pro.def"))
        expect(result.returncode == 0 and read(path("server/admin/Tasks.xml")) == b"<tasks/>"
               and read(path("server/servers_mirror.def")) is None,
               "release lists the additional files and writes no empty mirror list", result)

    print("%d passed, %d failed" % (len(checks) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
