#!/usr/bin/env python3
"""The package store against reference tools, side by side in one run.
Usage: run.py BUILD_NATIVE_BIN
Each pair runs in turns, VRQ_BENCH_RUNS times; printed are the medians with the lowest and
highest run, the ratio ours / theirs, and one GOAL line per goal. The payloads of the packages
compress as program files do; the inflation references are the fastest zlib inflaters at hand,
given the package's own zlib stream: zlib-flate (qpdf) and pigz on one thread."""
import filecmp
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import payloads  # noqa: E402
import timing  # noqa: E402
from timing import MIB, Ratio, Spread  # noqa: E402

BIN = sys.argv[1]
RXPUB = os.path.join(BIN, "rxpub")
RATIO_GOAL = 1.30      # in-process operations against their reference tools
UNPACK_GOAL = 1.2      # rxpub unpack against zlib-flate
MEMORY_SLACK = 32 * MIB
UNPACK_SIZES = (64, 200)


def ours_once(*args):
    """The in-process milliseconds of one vrq_bench run, in seconds."""
    out = subprocess.run([os.path.join(BIN, "vrq_bench"), *args, "1"], capture_output=True, check=True, text=True)
    return float(out.stdout.split()[0]) / 1000


def quiet(*args):
    subprocess.run(args, capture_output=True, check=True)


def row(name, ours, theirs, reference):
    print("%-30s %-26s %-26s %-20s %s" % (name, Spread(ours).ms(), Spread(theirs).ms(), Ratio(ours, theirs).text(),
                                           reference), flush=True)


def paired(ours_fn, theirs_fn):
    """(our seconds, theirs) of RUNS rounds taken in turns."""
    ours, theirs = [], []
    for _ in range(timing.RUNS):
        ours.append(ours_fn())
        theirs.append(timing.seconds_of(theirs_fn))
    return ours, theirs


def signature_rows(work, path):
    """DigestFileRange against openssl dgst -md5, VerifyFileSignature against openssl's digest and
    DSA verification, one OpenSSL-made key used by both sides."""
    with open(path("big.bin"), "wb") as f:
        for _ in range(256):
            f.write(os.urandom(MIB))
    ours, theirs = paired(lambda: ours_once("digest", path("big.bin")),
                          lambda: quiet("openssl", "dgst", "-md5", path("big.bin")))
    verdicts = [("DigestFileRange 256 MiB", ours, theirs, "openssl dgst -md5")]
    os.remove(path("big.bin"))

    quiet("openssl", "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
          "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", path("params.pem"))
    quiet("openssl", "genpkey", "-paramfile", path("params.pem"), "-out", path("key.pem"))
    quiet("openssl", "pkey", "-in", path("key.pem"), "-pubout", "-out", path("pub.pem"))
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "interop"))
    sys.argv = [sys.argv[0], RXPUB]
    import openssl_zlib_interop as interop
    p, q, g, y, x = interop.openssl_numbers(path("key.pem"))
    interop.write_key_files(work, p, q, g, y, x)
    with open(path("signed.bin"), "wb") as f:
        f.write(os.urandom(64 * MIB - 48))
    quiet(RXPUB, "sign", "--key", path("private.key"), "--kind", "trailer", path("signed.bin"))
    with open(path("signed.bin"), "rb") as f:
        signed = f.read()
    with open(path("sig.der"), "wb") as f:
        f.write(interop.der_signature(int.from_bytes(signed[-48:-28], "big"), int.from_bytes(signed[-28:-8], "big")))
    with open(path("content.bin"), "wb") as f:
        f.write(signed[:-48])
    del signed

    def openssl_verify():
        quiet("openssl", "dgst", "-md5", "-binary", "-out", path("d.bin"), path("content.bin"))
        quiet("openssl", "pkeyutl", "-verify", "-pubin", "-inkey", path("pub.pem"), "-in", path("d.bin"),
              "-sigfile", path("sig.der"))
    ours, theirs = paired(lambda: ours_once("verify", path("signed.bin"), path("public.key")), openssl_verify)
    verdicts.append(("VerifyFileSignature 64 MiB", ours, theirs, "openssl dgst -md5 + pkeyutl -verify"))
    for name in ("signed.bin", "content.bin"):
        os.remove(path(name))
    return verdicts


def package_of(path, mib, seed):
    """A full package of a program-like payload of `mib` MiB, and its zlib stream in a file."""
    payloads.write_program_like(path("payload-%d.bin" % mib), mib, seed)
    quiet(RXPUB, "pack", path("payload-%d.bin" % mib), path("p-%d.vpu" % mib))
    timing.zlib_stream_of(path("p-%d.vpu" % mib), path("p-%d.z" % mib))
    return path("p-%d.vpu" % mib), path("p-%d.z" % mib), path("payload-%d.bin" % mib)


def main():
    print("package store against reference tools: median (lowest-highest) of %d runs taken in turns" % timing.RUNS)
    print("%-30s %-26s %-26s %-20s %s" % ("benchmark", "ours", "theirs", "ours/theirs", "reference"))
    verdicts = []
    unpack = {}
    with tempfile.TemporaryDirectory(prefix="vrq-bench-store.") as work:
        path = lambda name: os.path.join(work, name)  # noqa: E731
        for name, ours, theirs, reference in signature_rows(work, path):
            row(name, ours, theirs, reference)
            verdicts.append((name, Ratio(ours, theirs)))

        for mib in UNPACK_SIZES:
            package, stream, payload = package_of(path, mib, 549 + mib)
            if mib == UNPACK_SIZES[0]:
                # LoadFullPackage in memory against the same stream inflated to nowhere.
                flate, pigz = [], []
                ours = []
                for _ in range(timing.RUNS):
                    ours.append(ours_once("load", package))
                    flate.append(timing.file_run(["zlib-flate", "-uncompress"], stream)[0])
                    pigz.append(timing.file_run(["pigz", "-dz", "-p", "1"], stream)[0])
                row("LoadFullPackage %d MiB" % mib, ours, flate, "zlib-flate -uncompress >/dev/null")
                row("LoadFullPackage %d MiB" % mib, ours, pigz, "pigz -dz -p 1 >/dev/null")
                verdicts.append(("LoadFullPackage %d MiB" % mib, Ratio(ours, flate)))
            # rxpub unpack against the same stream inflated to a file, both writing the payload.
            out = path("out.bin")
            ours, flate, pigz, ours_peak = [], [], [], []
            for _ in range(timing.RUNS):
                seconds, peak = timing.native_run([RXPUB, "unpack", package, out])
                ours.append(seconds)
                ours_peak.append(peak)
                os.remove(out)
                flate.append(timing.file_run(["zlib-flate", "-uncompress"], stream, out)[0])
                os.remove(out)
                pigz.append(timing.file_run(["pigz", "-dz", "-p", "1"], stream, out)[0])
            if not filecmp.cmp(out, payload, shallow=False):
                raise SystemExit("pigz did not give back the payload of %s" % package)
            os.remove(out)
            row("rxpub unpack %d MiB" % mib, ours, flate, "zlib-flate -uncompress >file")
            row("rxpub unpack %d MiB" % mib, ours, pigz, "pigz -dz -p 1 >file")
            unpack[mib] = (Ratio(ours, flate), Spread(ours_peak))
            for name in (package, stream, payload):
                os.remove(name)
        idle = Spread([timing.native_run([RXPUB, "--help"])[1] for _ in range(timing.RUNS)])

    for name, ratio in verdicts:
        timing.goal("%s <= %.2fx its reference" % (name, RATIO_GOAL), ratio.text(), ratio.value <= RATIO_GOAL)
    for mib, (ratio, _) in unpack.items():
        timing.goal("rxpub unpack %d MiB <= %.1fx zlib-flate" % (mib, UNPACK_GOAL), ratio.text(),
                    ratio.value <= UNPACK_GOAL)
    print("rxpub idle (--help) peak resident set: %s" % idle.mib())
    for mib, (_, peak) in unpack.items():
        print("rxpub unpack %d MiB peak resident set: %s, %+.1f MiB over idle"
              % (mib, peak.mib(), (peak.median - idle.median) / MIB))
    largest = max(unpack)
    peak = unpack[largest][1]
    timing.goal("rxpub unpack %d MiB peak memory <= idle + %d MiB" % (largest, MEMORY_SLACK // MIB),
                "%s, idle %s: %+.1f MiB" % (peak.mib(), idle.mib(), (peak.median - idle.median) / MIB),
                peak.median - idle.median <= MEMORY_SLACK)


if __name__ == "__main__":
    main()
