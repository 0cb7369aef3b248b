#!/usr/bin/env python3
"""Writes the seed corpora of the rebuild, MakeVps and round-trip fuzz targets, the same bytes on
every run (zlib at level 9 is deterministic). The seeds are the smallest sound inputs: what the
fuzzers mutate from.
    make_corpus.py [CORPUS_FOLDER]     (default: fuzz/corpus beside this script)"""
import hashlib
import os
import struct
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")


def u32(v):
    return struct.pack("<I", v)


def varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        out.append(b | 0x80 if v else b)
        if not v:
            return bytes(out)


def op(operation, length, distance=None):
    return varint(length << 2 | operation) + (varint(distance) if distance is not None else b"")


def full_package(payload):
    stream = zlib.compress(payload, 9)
    return b"VRQsetupFPkgFile" + u32(len(payload)) + u32(len(stream)) + stream


def diff_package(old_length, new_length, instructions):
    stream = zlib.compress(instructions, 9)
    return (b"VRQsetupDPkgFile" + u32(old_length) + u32(new_length) + bytes(40) +
            u32(len(instructions)) + u32(len(stream)) + stream)


def script(source, output_length, operations, output):
    ops = b"".join(operations)
    return u32(len(source)) + source + u32(output_length) + ops + b"\0\0" + u32(zlib.crc32(output))


def xor(source_offset, count, output_offset, mask):
    return bytes([2, 13]) + u32(source_offset) + u32(count) + u32(output_offset) + bytes([mask])


def deflate(source_offset, count, output_offset, capacity):
    return bytes([1, 16]) + u32(source_offset) + u32(count) + u32(output_offset) + u32(capacity)


def write(target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# The rebuild fuzzer's signed old payloads: 0 empty, 1 twenty characters, 2 400 records.
olds = [b"", b"0123456789abcdefghij", b"".join(b"record %04d\n" % i for i in range(400))]

write("rebuild_fuzzer", "literal", bytes([0]) + diff_package(0, 5, op(0, 5) + b"hello" + varint(0)))
write("rebuild_fuzzer", "copies", bytes([1]) + diff_package(
    20, 28, op(3, 10) + op(0, 3) + b"XYZ" + op(2, 5, 7) + op(1, 10, 0) + varint(0)))
write("rebuild_fuzzer", "records", bytes([2]) + diff_package(
    len(olds[2]), 4800 + 7, op(3, 2400) + op(0, 7) + b"changed" + op(3, 2400) + varint(0)))
old_file = full_package(b"abc")
write("rebuild_fuzzer", "own_old", bytes([0x80, len(old_file) >> 8, len(old_file) & 0xFF]) + old_file +
      diff_package(3, 6, op(3, 3) + op(2, 3, 3) + varint(0)))

# MakeVps: a vps script and the vpsm difference that makes the next one.
db1 = b"".join(b"signature %03d;" % i for i in range(60))
db2 = db1.replace(b"signature 030;", b"signature 999;")
block = zlib.compress(db1[:200], 9)


def database_script(db):
    mask = 0x5A
    source = bytes(b ^ mask for b in db) + db[:200]
    output = db + block
    return script(source, len(output), [xor(0, len(db), 0, mask), deflate(len(db), 200, len(db), len(block))],
                  output)


s1, s2 = database_script(db1), database_script(db2)
vps = full_package(s1)
prefix = len(os.path.commonprefix([s1, s2]))
tail = len(os.path.commonprefix([s1[::-1], s2[::-1]]))
vpsm = diff_package(len(s1), len(s2), op(3, prefix) + op(0, len(s2) - prefix - tail) +
                    s2[prefix:len(s2) - tail] + op(1, tail, len(s1) - tail - prefix) + varint(0))
write("makevps_fuzzer", "update", struct.pack(">H", len(vps)) + vps + vpsm)
write("makevps_fuzzer", "same", struct.pack(">H", len(vps)) + vps + diff_package(len(s1), len(s1), op(3, len(s1)) + varint(0)))

# Round trips: old and new payloads.
for name, old, new in [("empty", b"", b""),
                       ("records", olds[2], olds[2][:1000] + b"inserted" + olds[2][1200:]),
                       ("binary", bytes(range(256)) * 4, bytes(range(255, -1, -1)) * 2 + bytes(range(256)))]:
    write("roundtrip_fuzzer", name, struct.pack(">H", len(old)) + old + new)

# The drivers' lists: a path's length and the path to add, then a value read both as a group's
# load order (count, tags) and as the VDD list (zero-terminated paths, an empty one at the end).
ours = b"C:\\Program Files\\Ravix\\vrqvdd.dll"
write("driver_lists_fuzzer", "load_order", bytes([0]) + u32(3) + u32(1) + u32(2) + u32(0x10000000))
write("driver_lists_fuzzer", "load_order_count_too_large", bytes([0]) + u32(9) + u32(7) + u32(7) + b"\1\2")
write("driver_lists_fuzzer", "vdd_list", bytes([len(ours)]) + ours + b"C:\\WINNT\\system32\\a.dll\0" +
      ours.upper() + b"\0b.dll\0\0")
write("driver_lists_fuzzer", "vdd_list_cut_short", bytes([5]) + b"b.dll" + b"\0\0a.dll\0\0b.dll")

# The installer's payload: files (u16 name length, name, u32 length, data), then the trailer
# (u64 payload length, u32 count, u32 flags, SHA-256, "VRQInst1"), behind a few bytes of program.
def installer(files, flags, program=b"MZ program"):
    payload = b"".join(struct.pack("<H", len(n)) + n + u32(len(d)) + d for n, d in files)
    return (program + payload + struct.pack("<QII", len(payload), len(files), flags) +
            hashlib.sha256(payload).digest() + b"VRQInst1")


write("installer_payload_fuzzer", "web", installer([(b"setup_rx_pro.exe", b"MZ engine"), (b"servers.def", b"[s]")], 0))
write("installer_payload_fuzzer", "offline", installer([(b"setup_rx_pro.exe", b"MZ"), (b"rx_pro_core-1f2.vpu", b"pkg"),
                                                       (b"part-prg_rx_pro-230.vpu", b"part")], 1))
