#!/usr/bin/env python3
"""Our signatures, digests and packages against implementations we did not write: OpenSSL's DSA
and MD5, and Python's zlib. Usage: openssl_zlib_interop.py RXPUB"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import zlib

RXPUB = sys.argv[1]
failures = []
checks = []


def run(*args, check=True, data=None):
    return subprocess.run(args, capture_output=True, check=check, input=data)


def expect(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    checks.append(what)
    if not condition:
        failures.append(what)


def der_length(n):
    return bytes([n]) if n < 128 else bytes([0x81, n])


def der_integer(value):
    body = value.to_bytes((value.bit_length() + 8) // 8, "big")
    return b"\x02" + der_length(len(body)) + body


def der_signature(r, s):
    body = der_integer(r) + der_integer(s)
    return b"\x30" + der_length(len(body)) + body


def parse_der_signature(der):
    def read_int(data, at):
        assert data[at] == 2
        length = data[at + 1]
        return int.from_bytes(data[at + 2:at + 2 + length], "big"), at + 2 + length
    assert der[0] == 0x30
    start = 2 if der[1] < 128 else 3
    r, at = read_int(der, start)
    s, _ = read_int(der, at)
    return r, s


def openssl_numbers(pem):
    """p, q, g, y, x of an OpenSSL DSA private key, from its text dump."""
    text = run("openssl", "pkey", "-in", pem, "-text", "-noout").stdout.decode()
    numbers, name = {}, None
    for line in text.splitlines():
        header = re.match(r"^(priv|pub|P|Q|G):\s*$", line)
        if header:
            name = header.group(1)
            numbers[name] = ""
        elif name and re.match(r"^\s+[0-9a-f:]+$", line):
            numbers[name] += line.strip().replace(":", "")
        else:
            name = None
    value = {k: int(v, 16) for k, v in numbers.items()}
    return value["P"], value["Q"], value["G"], value["pub"], value["priv"]


def write_key_files(folder, p, q, g, y, x):
    numbers = "p=%0256x\nq=%040x\ng=%0256x\ny=%0256x\n" % (p, q, g, y)
    with open(os.path.join(folder, "public.key"), "w") as f:
        f.write("# OpenSSL-made key\n" + numbers)
    with open(os.path.join(folder, "private.key"), "w") as f:
        f.write("# OpenSSL-made key\n" + numbers + "x=%040x\n" % x)


def main():
    with tempfile.TemporaryDirectory() as work:
        path = lambda name: os.path.join(work, name)
        run("openssl", "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
            "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", path("params.pem"))
        run("openssl", "genpkey", "-paramfile", path("params.pem"), "-out", path("key.pem"))
        run("openssl", "pkey", "-in", path("key.pem"), "-pubout", "-out", path("pub.pem"))
        p, q, g, y, x = openssl_numbers(path("key.pem"))
        write_key_files(work, p, q, g, y, x)

        content = os.urandom(100000) + b"tail of the package"
        with open(path("data.bin"), "wb") as f:
            f.write(content)

        # MD5 agrees with OpenSSL's.
        ours = run(RXPUB, "digest", path("data.bin")).stdout.decode().split()[0]
        theirs = run("openssl", "dgst", "-md5", "-r", path("data.bin")).stdout.decode().split()[0]
        expect(ours == theirs == hashlib.md5(content).hexdigest(), "MD5 agrees with openssl dgst -md5")

        # OpenSSL signs the 16 MD5 bytes; our check accepts the trailer made from it.
        with open(path("digest.bin"), "wb") as f:
            f.write(hashlib.md5(content).digest())
        der = run("openssl", "pkeyutl", "-sign", "-inkey", path("key.pem"), "-in", path("digest.bin")).stdout
        r, s = parse_der_signature(der)
        trailer = r.to_bytes(20, "big") + s.to_bytes(20, "big") + b"VRQSignd"
        with open(path("openssl-signed.bin"), "wb") as f:
            f.write(content + trailer)
        verdict = run(RXPUB, "verify", "--key", path("public.key"), "--mode", "2", path("openssl-signed.bin"), check=False)
        expect(verdict.returncode == 0, "an OpenSSL DSA signature verifies in our check")
        with open(path("openssl-signed.bin"), "r+b") as f:
            f.seek(1000)
            f.write(bytes([content[1000] ^ 1]))
        verdict = run(RXPUB, "verify", "--key", path("public.key"), path("openssl-signed.bin"), check=False)
        expect(verdict.returncode == 1, "a changed byte makes it fail")

        # Our tool signs; OpenSSL verifies.
        with open(path("ours.bin"), "wb") as f:
            f.write(content)
        run(RXPUB, "sign", "--key", path("private.key"), "--kind", "trailer", path("ours.bin"))
        with open(path("ours.bin"), "rb") as f:
            signed = f.read()
        expect(signed[:-48] == content and signed[-8:] == b"VRQSignd", "our trailer is appended")
        verdict = run(RXPUB, "verify", "--key", path("public.key"), "--mode", "2", path("ours.bin"), check=False)
        expect(verdict.returncode == 0, "rxpub verify accepts what rxpub signed")
        with open(path("ours-changed.bin"), "wb") as f:
            f.write(signed[:5] + bytes([signed[5] ^ 0x40]) + signed[6:])
        verdict = run(RXPUB, "verify", "--key", path("public.key"), path("ours-changed.bin"), check=False)
        expect(verdict.returncode == 1 and b"does not match" in verdict.stdout, "a one-byte change is rejected, with the reason")
        ours_r = int.from_bytes(signed[-48:-28], "big")
        ours_s = int.from_bytes(signed[-28:-8], "big")
        with open(path("ours.der"), "wb") as f:
            f.write(der_signature(ours_r, ours_s))
        verdict = run("openssl", "pkeyutl", "-verify", "-pubin", "-inkey", path("pub.pem"), "-in", path("digest.bin"),
                      "-sigfile", path("ours.der"), check=False)
        expect(verdict.returncode == 0, "our DSA signature verifies with OpenSSL")

        # Packages: ours inflate with Python's zlib, Python's load with ours.
        run(RXPUB, "pack", path("data.bin"), path("ours.vpu"))
        with open(path("ours.vpu"), "rb") as f:
            package = f.read()
        stated = int.from_bytes(package[16:20], "little")
        stream_length = int.from_bytes(package[20:24], "little")
        expect(package[:16] == b"VRQsetupFPkgFile" and stated == len(content), "our package header")
        expect(zlib.decompress(package[24:24 + stream_length]) == content, "our package inflates with Python's zlib")
        stream = zlib.compress(content, 9)
        with open(path("theirs.vpu"), "wb") as f:
            f.write(b"VRQsetupFPkgFile" + len(content).to_bytes(4, "little") + len(stream).to_bytes(4, "little") + stream)
        run(RXPUB, "unpack", path("theirs.vpu"), path("theirs.out"))
        with open(path("theirs.out"), "rb") as f:
            expect(f.read() == content, "a package made with Python's zlib loads in ours")

    print("%d passed, %d failed" % (len(checks) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
