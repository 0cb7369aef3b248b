#!/usr/bin/env python3
"""Benchmarks of the package store against reference tools, side by side in one run.
Usage: run.py BUILD_NATIVE_BIN. Prints each pair's best times and the ratio ours / theirs."""
import hashlib
import os
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402

BIN = sys.argv[1]
RUNS = int(os.environ.get("VRQ_BENCH_RUNS", "5"))
MIB = 1 << 20


def best_of(fn):
    return timing.best_of(fn, RUNS)


def ours(*args):
    out = subprocess.run([os.path.join(BIN, "vrq_bench"), *args, str(RUNS)], capture_output=True, check=True)
    return float(out.stdout)


def tool(*args):
    return lambda: subprocess.run(args, capture_output=True, check=True)


def main():
    rows = []
    with tempfile.TemporaryDirectory() as work:
        path = lambda name: os.path.join(work, name)
        rxpub = os.path.join(BIN, "rxpub")

        # 1. DigestFileRange of 256 MiB against openssl dgst -md5.
        with open(path("big.bin"), "wb") as f:
            for _ in range(256):
                f.write(os.urandom(MIB))
        rows.append(("DigestFileRange 256 MiB", ours("digest", path("big.bin")),
                     best_of(tool("openssl", "dgst", "-md5", path("big.bin"))), "openssl dgst -md5"))

        # 2. VerifyFileSignature of a 64 MiB signed package against OpenSSL's digest plus DSA
        #    verification, with one OpenSSL-made key used by both sides.
        subprocess.run(["openssl", "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
                        "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", path("params.pem")], check=True, capture_output=True)
        subprocess.run(["openssl", "genpkey", "-paramfile", path("params.pem"), "-out", path("key.pem")], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "pkey", "-in", path("key.pem"), "-pubout", "-out", path("pub.pem")], check=True,
                       capture_output=True)
        sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "interop"))
        sys.argv = [sys.argv[0], rxpub]
        import openssl_zlib_interop as interop
        p, q, g, y, x = interop.openssl_numbers(path("key.pem"))
        interop.write_key_files(work, p, q, g, y, x)

        payload = b"".join(os.urandom(4096) + bytes(4096) for _ in range(8 * 1024))  # 64 MiB, half compressible
        with open(path("payload.bin"), "wb") as f:
            f.write(payload)
        with open(path("signed.bin"), "wb") as f:
            f.write(os.urandom(64 * MIB - 48))
        subprocess.run([rxpub, "sign", "--key", path("private.key"), "--kind", "trailer", path("signed.bin")], check=True,
                       capture_output=True)
        with open(path("signed.bin"), "rb") as f:
            signed = f.read()
        with open(path("digest.bin"), "wb") as f:
            f.write(hashlib.md5(signed[:-48]).digest())
        with open(path("sig.der"), "wb") as f:
            f.write(interop.der_signature(int.from_bytes(signed[-48:-28], "big"), int.from_bytes(signed[-28:-8], "big")))
        with open(path("content.bin"), "wb") as f:
            f.write(signed[:-48])

        def openssl_verify():
            subprocess.run(["openssl", "dgst", "-md5", "-binary", "-out", path("d.bin"), path("content.bin")], check=True)
            subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", path("pub.pem"), "-in", path("d.bin"),
                            "-sigfile", path("sig.der")], check=True, capture_output=True)
        rows.append(("VerifyFileSignature 64 MiB", ours("verify", path("signed.bin"), path("public.key")),
                     best_of(openssl_verify), "openssl dgst -md5 + pkeyutl -verify"))

        # 3. LoadFullPackage of a 64 MiB payload against Python's zlib.decompress.
        subprocess.run([rxpub, "pack", path("payload.bin"), path("p.vpu")], check=True)

        def python_load():
            with open(path("p.vpu"), "rb") as f:
                data = f.read()
            stream = int.from_bytes(data[20:24], "little")
            assert len(zlib.decompress(data[24:24 + stream])) == len(payload)
        rows.append(("LoadFullPackage 64 MiB", ours("load", path("p.vpu")), best_of(python_load),
                     "Python zlib.decompress"))

    print("%-28s %10s %10s %7s  %s" % ("benchmark", "ours ms", "theirs ms", "ratio", "reference"))
    worst = 0
    for name, a, b, ref in rows:
        worst = max(worst, a / b)
        print("%-28s %10.1f %10.1f %7.2f  %s" % (name, a, b, a / b, ref))
    print("goal: every ratio at most 1.30; worst %.2f" % worst)


if __name__ == "__main__":
    main()
