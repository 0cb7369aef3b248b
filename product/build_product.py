#!/usr/bin/env python3
"""The product build: from the manifest of the 451 program files and the programs a Windows tree
built, one product version's program file table (a C++ source compiled into the setup engine) and
its release folder (release.ini and the files it names, as `rxpub release` takes them).

    build_product.py --source SRC --version A|B --machine i386|amd64
                     --table OUT.cpp --release DIR [--built PATH]... [--stand-in-engine]

Every row whose source is 'built' is the file of that name among the --built paths; every other
row is a stand-in generated here from its folder, name and the version that last changed it, so
that the same inputs always give the same bytes. The table and the packages are made from the
same files: the engine built with the table installs exactly what the packages carry.
"""
import argparse
import configparser
import csv
import hashlib
import os
import re
import shutil
import struct
import sys

FILE_COUNT = 451
VERSIONS = ("A", "B")
FLAG_COMPARED_BY_VERSION = 0x8


class ManifestError(Exception):
    pass


# ---- inputs -------------------------------------------------------------------------------------

def read_rows(path):
    with open(path, newline="") as f:
        lines = [line for line in f if line.strip() and not line.startswith("#")]
    return list(csv.DictReader(lines))


def parse_version(text):
    """'a.b.c.d' -> (high, low); '0' -> (0, 0)."""
    if text == "0":
        return 0, 0
    parts = [int(p) for p in text.split(".")]
    if len(parts) != 4 or any(p < 0 or p > 0xFFFF for p in parts):
        raise ManifestError(f"version '{text}' is not four 16-bit parts")
    return (parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]


def read_package_table(source):
    text = open(os.path.join(source, "packages", "package_table.cpp")).read()
    rows = re.findall(r'\{"(\w+)", kPart(\w+), (0x[0-9a-fA-F]+|0), (-?\d+), (\d+)\}', text)
    return [dict(name=n, part=p, version=int(v, 16), first=int(f), count=int(c)) for n, p, v, f, c in rows]


def read_component_table(source):
    text = open(os.path.join(source, "engine", "component_table.cpp")).read()
    rows = re.findall(r'\{"(\w+)", 0x[0-9a-fA-F]+, 0x[0-9a-fA-F]+, \d+, \{(\d+), (\d+)\}', text)
    return [(name, int(first), int(count)) for name, first, count in rows]


class Product:
    """The manifest with the version overlay applied, checked against the compiled tables."""

    def __init__(self, source):
        self.source = source
        here = os.path.join(source, "product")
        self.rows = read_rows(os.path.join(here, "manifest.csv"))
        self.packages = read_package_table(source)
        self.components = read_component_table(source)
        self.settings = configparser.ConfigParser(inline_comment_prefixes=(";",))
        self.settings.read(os.path.join(here, "versions.ini"))
        changed = {(r["folder"], r["name"]): r["version"] for r in read_rows(os.path.join(here, "manifest-B.csv"))}
        self.check(changed)
        for row in self.rows:
            row["flags"] = int(row["flags"], 16)
            key = (row["folder"], row["name"])
            # Where a file last changed: its contents and time come from that version.
            row["changed"] = {"A": "A", "B": "B" if key in changed else "A"}
            row["version"] = {"A": parse_version(row["version"]),
                              "B": parse_version(changed.get(key, row["version"]))}

    def check(self, changed):
        if len(self.rows) != FILE_COUNT:
            raise ManifestError(f"the manifest has {len(self.rows)} rows, not {FILE_COUNT}")
        keys = [(r["folder"], r["name"]) for r in self.rows]
        if len(set(k.lower() for f, n in keys for k in [f + n])) != FILE_COUNT:
            raise ManifestError("two rows name the same file")
        for key in changed:
            if key not in keys:
                raise ManifestError(f"manifest-B.csv names {key[0]}{key[1]}, which the manifest lacks")
        names = [c[0] for c in self.components]
        for i, row in enumerate(self.rows):
            if not row["folder"].startswith("%") or not row["folder"].endswith("\\"):
                raise ManifestError(f"row {i}: folder '{row['folder']}' is not a path-variable folder ending in '\\'")
            if row["component"] not in names:
                raise ManifestError(f"row {i}: no component '{row['component']}'")
            if row["source"] not in ("built", "stand-in"):
                raise ManifestError(f"row {i}: source is 'built' or 'stand-in'")
            flags, version = int(row["flags"], 16), row["version"]
            if bool(flags & FLAG_COMPARED_BY_VERSION) != (version != "0"):
                raise ManifestError(f"row {i}: a version is given exactly for files compared by version")
        # Each component's rows follow one another in the component file list, in table order.
        first = 0
        for name, table_first, table_count in self.components:
            count = sum(1 for r in self.rows if r["component"] == name)
            if (first, count) != (table_first, table_count):
                raise ManifestError(f"component {name}: {count} files from entry {first}, the component table "
                                    f"says {table_count} from {table_first}")
            first += count
        # A component lies in one program package: the package source check looks at its first file.
        program = [p for p in self.packages if p["part"] == "Program"]
        covered = sorted(i for p in program for i in range(p["first"], p["first"] + p["count"]))
        if covered != list(range(FILE_COUNT)):
            raise ManifestError("the program packages do not cover the rows once each")
        for p in program:
            components = {self.rows[i]["component"] for i in range(p["first"], p["first"] + p["count"])}
            for name in components:
                if any(r["component"] == name for j, r in enumerate(self.rows)
                       if not p["first"] <= j < p["first"] + p["count"]):
                    raise ManifestError(f"component {name} has rows inside and outside package {p['name']}")

    def component_file_list(self):
        names = [c[0] for c in self.components]
        order = sorted(range(FILE_COUNT), key=lambda i: (names.index(self.rows[i]["component"]), i))
        ranges, first = [], 0
        for name, _, count in self.components:
            ranges.append((first, count))
            first += count
        return order, ranges

    def program_packages(self):
        return [p for p in self.packages if p["part"] == "Program"]

    def setting(self, version, key, base=16):
        return int(self.settings[version][key], base)

    def package_version(self, package, version):
        """A's versions are the package table's; in B a package with a changed file is one higher."""
        if version == "A":
            return package["version"]
        rows = range(package["first"], package["first"] + package["count"])
        return package["version"] + (1 if any(self.rows[i]["changed"]["B"] == "B" for i in rows) else 0)


# ---- stand-ins ----------------------------------------------------------------------------------

def derived_bytes(seed, length):
    """Deterministic bytes: SHA-256 of the seed and a counter, one block after another."""
    out = bytearray()
    counter = 0
    while len(out) < length:
        out += hashlib.sha256(f"{seed}|{counter}".encode()).digest()
        counter += 1
    return bytes(out[:length])


def seed_length(seed, low, spread):
    return low + int.from_bytes(hashlib.sha256(seed.encode()).digest()[:4], "little") % spread


def version_resource(high, low, file_type):
    """RT_VERSION data: VS_VERSIONINFO with its VS_FIXEDFILEINFO and no string tables."""
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, high, low, high, low, 0x3F, 0, 0x00040004,
                        file_type, 0, 0, 0)
    header = struct.pack("<HHH", 6 + len(key) + 2 + len(fixed), len(fixed), 0) + key
    header += b"\0" * (-len(header) % 4)
    data = header + fixed
    return struct.pack("<H", len(data)) + data[2:]


def resource_section(rva, data):
    """A resource tree with one entry: type 16 (version), name 1, language 0x409."""
    def directory(entry_id, target):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", entry_id, target)
    tree = directory(16, 0x80000000 | 24) + directory(1, 0x80000000 | 48) + directory(0x409, 72)
    tree += struct.pack("<IIII", rva + 88, len(data), 0, 0)
    return tree + data


def align(value, to):
    return (value + to - 1) // to * to


def tiny_pe(kind, machine, filler, version=None):
    """A small valid PE file: an exe whose entry calls ExitProcess(0), a DLL whose entry returns
    TRUE, or a driver whose entry returns 0; `filler` makes each file's contents its own, and a
    version (high, low) adds a version resource."""
    wide = machine == "amd64"
    base = {("exe", False): 0x400000, ("exe", True): 0x140000000}.get((kind, wide), 0x10000000 if not wide else 0x180000000)
    text_rva = 0x1000
    body = bytearray(0x100)
    iat_size = 0
    if kind == "exe":
        # Import descriptor at 0x40, lookup table at 0x80, address table at 0xA0, hint/name at 0xC0.
        thunk = 8 if wide else 4
        struct.pack_into("<IIIII", body, 0x40, text_rva + 0x80, 0, 0, text_rva + 0xD0, text_rva + 0xA0)
        struct.pack_into("<Q" if wide else "<I", body, 0x80, text_rva + 0xC0)
        struct.pack_into("<Q" if wide else "<I", body, 0xA0, text_rva + 0xC0)
        body[0xC2:0xC2 + 12] = b"ExitProcess\0"
        body[0xD0:0xD0 + 13] = b"KERNEL32.dll\0"
        iat_size = 2 * thunk
        if wide:  # sub rsp,28h; xor ecx,ecx; call [rip+disp]
            code = b"\x48\x83\xEC\x28\x31\xC9\xFF\x15" + struct.pack("<i", 0xA0 - 12) + b"\xCC"
        else:     # push 0; call [IAT]
            code = b"\x6A\x00\xFF\x15" + struct.pack("<I", base + text_rva + 0xA0) + b"\xCC"
    elif kind == "dll":  # mov eax,1; ret (12 bytes of arguments on i386)
        code = b"\xB8\x01\x00\x00\x00" + (b"\xC3" if wide else b"\xC2\x0C\x00")
    else:  # driver: xor eax,eax; ret
        code = b"\x31\xC0" + (b"\xC3" if wide else b"\xC2\x08\x00")
    body[:len(code)] = code
    body += filler
    sections = [(b".text", body, 0xE0000060)]
    rsrc = None
    if version is not None:
        rsrc_rva = text_rva + align(len(body), 0x1000)
        file_type = {"exe": 1, "dll": 2, "sys": 3}[kind]
        rsrc = (rsrc_rva, resource_section(rsrc_rva, version_resource(version[0], version[1], file_type)))
        sections.append((b".rsrc", rsrc[1], 0x40000040))

    headers_size = 0x200
    optional_size = 240 if wide else 224
    characteristics = 0x0002 | (0x0020 if wide else 0x0100)
    if kind == "exe":
        characteristics |= 0x0001  # no relocations: it loads at its base
    elif kind == "dll":
        characteristics |= 0x2000
    layout, raw, rva = [], headers_size, text_rva
    for name, data, flags in sections:
        layout.append((name, data, flags, rva, raw))
        raw += align(len(data), 0x200)
        rva += align(len(data), 0x1000)
    image_size = rva

    directories = [(0, 0)] * 16
    if kind == "exe":
        directories[1] = (text_rva + 0x40, 40)
        directories[12] = (text_rva + 0xA0, iat_size)
    if rsrc:
        directories[2] = (rsrc[0], len(rsrc[1]))
    subsystem = 1 if kind == "sys" else 2
    code_size = align(len(body), 0x200)
    data_size = align(len(rsrc[1]), 0x200) if rsrc else 0
    optional = struct.pack("<HBBIIII", 0x20B if wide else 0x10B, 2, 30, code_size, data_size, 0, text_rva, ) \
        + struct.pack("<I", text_rva)
    if wide:
        optional += struct.pack("<Q", base)
    else:
        optional += struct.pack("<II", text_rva, base)
    # Windows 95 and NT 4 want subsystem 4.0; 64-bit Windows starts nothing below 5.2.
    system = (5, 2) if wide else (4, 0)
    optional += struct.pack("<IIHHHHHHIIIIHH", 0x1000, 0x200, *system, 0, 0, *system, 0, image_size,
                            headers_size, 0, subsystem, 0)
    sizes = (0x100000, 0x1000, 0x100000, 0x1000)
    optional += struct.pack("<QQQQ" if wide else "<IIII", *sizes) + struct.pack("<II", 0, 16)
    for directory in directories:
        optional += struct.pack("<II", *directory)
    assert len(optional) == optional_size

    image = bytearray(headers_size)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x40)
    image[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", image, 0x44, 0x8664 if wide else 0x14C, len(layout), 0, 0, 0,
                     optional_size, characteristics)
    image[0x58:0x58 + optional_size] = optional
    table = 0x58 + optional_size
    for i, (name, data, flags, section_rva, section_raw) in enumerate(layout):
        struct.pack_into("<8sIIIIIIHHI", image, table + 40 * i, name, len(data), section_rva,
                         align(len(data), 0x200), section_raw, 0, 0, 0, 0, flags)
    for name, data, flags, section_rva, section_raw in layout:
        image += data + b"\0" * (align(len(data), 0x200) - len(data))
    return bytes(image)


TEXT_KINDS = {".ini", ".inf", ".htm", ".txt", ".css", ".xsl"}
PE_KINDS = {".exe": "exe", ".scr": "exe", ".dll": "dll", ".bav": "dll", ".sys": "sys"}
MAGIC = {".bmp": b"BM", ".gif": b"GIF89a", ".ico": b"\0\0\1\0", ".chm": b"ITSF", ".vrqcs": b"VRQSKIN\0",
         ".vxd": b"MZ", ".tbp": b"TBP\0"}


def stand_in_text(ext, name, seed):
    lines = [f"{name}: stand-in contents of the product build ({seed})"]
    words = derived_bytes(seed, 64).hex()
    if ext == ".inf":
        body = ["[Version]", 'Signature="$Windows NT$"', "Provider=%Vortiq%", f"; {lines[0]}",
                "[Strings]", 'Vortiq="Vortiq Software"', f"Build={words[:16]}"]
    elif ext == ".ini":
        body = [f"; {lines[0]}", "[StandIn]", f"Name={name}", f"Seed={words}"]
    elif ext in (".htm", ".xsl"):
        body = ["<html><head><title>Ravix! Antivirus</title></head><body>", f"<p>{lines[0]}</p>",
                f"<p>{words}</p>", "</body></html>"]
    elif ext == ".css":
        body = [f"/* {lines[0]} */", "body { font-family: sans-serif; }", f"/* {words} */"]
    else:
        body = lines + [words]
    return ("\r\n".join(body) + "\r\n").encode("ascii")


def stand_in(folder, name, revision, version, machine):
    """The generated contents of one product file that no Part runs or loads."""
    seed = f"{folder}{name}|{revision}"
    ext = os.path.splitext(name)[1].lower()
    if ext in TEXT_KINDS:
        return stand_in_text(ext, name, seed)
    filler = f"Ravix! Antivirus stand-in {name} {revision}\0".encode() + derived_bytes(seed, seed_length(seed, 512, 3072))
    if ext in PE_KINDS:
        return tiny_pe(PE_KINDS[ext], machine, filler, version if version != (0, 0) else None)
    return MAGIC.get(ext, b"") + filler


# ---- outputs ------------------------------------------------------------------------------------

def release_path(folder, name):
    """'%ROPATH%\\CZECH\\' + 'Lang.dll' -> 'files/ROPATH/CZECH/Lang.dll'."""
    parts = [p.strip("%") for p in folder.split("\\") if p]
    return "/".join(["files"] + parts + [name])


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_file(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def table_source(product, version, contents):
    order, ranges = product.component_file_list()
    out = [f"// Generated by product/build_product.py from product/manifest.csv for product version {version}.",
           "// Do not edit: the rows are made with the files of the program packages.",
           '#include "engine/build_program_files.h"', "", "namespace vrq {", "namespace {", "",
           "const ProgramFileRow kRows[kProgramFileCount] = {"]
    for i, row in enumerate(product.rows):
        data, offset = contents[i]
        high, low = row["version"][version]
        digest = ", ".join(f"0x{b:02x}" for b in hashlib.md5(data).digest())
        time = product.setting(row["changed"][version], "time", 10)
        out.append(f"    {{{c_string(row['folder'])}, {c_string(row['name'])}, {offset}, {len(data)}, "
                   f"0x{high:x}, 0x{low:x}, {time}, {{{digest}}}, 0x{row['flags']:x}}},  // {i}")
    out.append("};")
    out.append("")
    out.append("const uint16_t kComponentFiles[kProgramFileCount] = {")
    for start in range(0, FILE_COUNT, 16):
        out.append("    " + ", ".join(str(n) for n in order[start:start + 16]) + ",")
    out.append("};")
    out.append("")
    out.append("const ListRange kComponentRanges[kComponentCount] = {")
    for (name, _, _), (first, count) in zip(product.components, ranges):
        out.append(f"    {{{first}, {count}}},  // {name}")
    out += ["};", "", "const ProgramFileTable kTable = {kRows, kComponentFiles, kComponentRanges};", "",
            "}  // namespace", "", "const ProgramFileTable& BuildProgramFileTable() { return kTable; }", "",
            f'const char* BuildProductVersion() {{ return "{version}"; }}', "",
            f"int BuildEngineBuild() {{ return 0x{product.setting(version, 'setup'):x}; }}", "",
            "}  // namespace vrq", ""]
    return "\n".join(out).encode()


def release_ini(product, version, package_versions):
    s = lambda key: f"{product.setting(version, key):x}"
    out = [f"; Product version {version}, generated by product/build_product.py: the program packages are",
           "; made of the files under files/, one after another in table order (lists/).",
           "[release]", f"time={product.setting(version, 'time', 10)}", "",
           "[servers]", "main1=http://127.0.0.1/rx", "", "[mirrors]", "mirror1=http://127.0.0.1/rx-mirror", "",
           "[part.program]", "name=prg_rx_pro", f"version={s('program')}",
           "packages=" + ",".join(p["name"] for p in product.program_packages()), ""]
    for package in product.program_packages():
        mine = package_versions[package["name"]]
        out += [f"[package.{package['name']}]", f"version={mine:x}",
                f"payload=@lists/{package['name']}-{mine:x}.list"]
        older = product.package_version(package, "A")
        if version == "B" and older != mine:
            out.append(f"previous={older:x}:@../A/lists/{package['name']}-{older:x}.list")
        out.append("")
    out += ["[part.vps]", "name=vps_rx_pro", f"version={s('vpsm')}", "packages=vps,vpsm", "",
            "[package.vps]", f"version={s('vps')}", f"database=vps/vps-{s('vps')}.db", "",
            "[package.vpsm]", f"version={s('vpsm')}", "base=vps", f"database=vps/vpsm-{s('vpsm')}.db", "",
            "[part.news]", "name=news_rx_pro", f"version={s('news')}", "packages=news405,news409", ""]
    for news in ("news405", "news409"):
        out += [f"[package.{news}]", f"version={s('news')}", f"payload=news/{news}.htm"]
        if version == "B" and product.setting("A", "news") != product.setting("B", "news"):
            out.append(f"previous={product.setting('A', 'news'):x}:../A/news/{news}.htm")
        out.append("")
    out += ["[part.setup]", "name=setup_rx_pro", f"version={s('setup')}", "packages=setup_rx_pro,setif_rx_pro", "",
            "[package.setup_rx_pro]", f"version={s('setup')}", "payload=setup/setup_rx_pro.exe",
            "sign=trailer"]
    if version == "B" and product.setting("A", "setup") != product.setting("B", "setup"):
        out.append(f"previous={product.setting('A', 'setup'):x}:../A/setup/setup_rx_pro.exe")
    out += ["", "[package.setif_rx_pro]", f"version={s('setif')}", "payload=setup/setiface.dll", ""]
    return "\n".join(out).encode()


def build(args):
    product = Product(args.source)
    version = args.version
    built = {}
    for path in args.built:
        built[os.path.basename(path).lower()] = path

    contents = []
    for row in product.rows:
        if row["source"] == "built":
            path = built.get(row["name"].lower())
            if path is None:
                raise ManifestError(f"{row['name']} is built, but no --built file has that name")
            data = open(path, "rb").read()
        else:
            data = stand_in(row["folder"], row["name"], row["changed"][version], row["version"][version], args.machine)
        contents.append(data)

    # Offsets run from 0 in each package's payload.
    placed = [None] * FILE_COUNT
    package_versions = {}
    for package in product.program_packages():
        offset = 0
        for i in range(package["first"], package["first"] + package["count"]):
            placed[i] = (contents[i], offset)
            offset += len(contents[i])
        package_versions[package["name"]] = product.package_version(package, version)

    write_file(args.table, table_source(product, version, placed))

    release = args.release
    # Everything but the setup engine, which a Windows tree copies in after linking it.
    for generated in ("files", "lists", "vps", "news"):
        shutil.rmtree(os.path.join(release, generated), ignore_errors=True)
    for row, data in zip(product.rows, contents):
        write_file(os.path.join(release, release_path(row["folder"], row["name"])), data)
    for package in product.program_packages():
        name = f"{package['name']}-{package_versions[package['name']]:x}"
        lines = ["../" + release_path(product.rows[i]["folder"], product.rows[i]["name"])
                 for i in range(package["first"], package["first"] + package["count"])]
        write_file(os.path.join(release, "lists", name + ".list"), ("\n".join(lines) + "\n").encode())
    vps, vpsm = product.setting(version, "vps"), product.setting(version, "vpsm")
    write_file(os.path.join(release, "vps", f"vps-{vps:x}.db"), derived_bytes(f"vps|{vps:x}", 16384))
    write_file(os.path.join(release, "vps", f"vpsm-{vpsm:x}.db"),
                     derived_bytes(f"vps|{vps:x}", 16384)[:12000] + derived_bytes(f"vpsm|{vpsm:x}", 4800))
    for news, language in (("news405", "cs"), ("news409", "en")):
        page = (f'<html lang="{language}"><head><title>Ravix! news</title></head><body>'
                f"<p>News of product version {version} ({news}).</p></body></html>\r\n")
        write_file(os.path.join(release, "news", f"{news}.htm"), page.encode())
    # The setup interface library is a built program; a stand-in only where none was built.
    if "setiface.dll" in built:
        interface = open(built["setiface.dll"], "rb").read()
    else:
        setif = product.setting(version, "setif")
        interface = tiny_pe("dll", args.machine, derived_bytes(f"setiface|{setif:x}", 2048))
    write_file(os.path.join(release, "setup", "setiface.dll"), interface)
    if args.stand_in_engine:
        # A tree without the setup engine still makes a whole release; a Windows tree puts its
        # engine of this version here after linking it with the table.
        write_file(os.path.join(release, "setup", "setup_rx_pro.exe"),
                   tiny_pe("exe", args.machine, derived_bytes(f"setup_rx_pro|{version}", 4096)))
    write_file(os.path.join(release, "release.ini"), release_ini(product, version, package_versions))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--version", required=True, choices=VERSIONS)
    parser.add_argument("--machine", required=True, choices=("i386", "amd64"))
    parser.add_argument("--table", required=True, help="the C++ source of the program file table")
    parser.add_argument("--release", required=True, help="the release folder")
    parser.add_argument("--built", action="append", default=[], help="a built program of the tree")
    parser.add_argument("--stand-in-engine", action="store_true",
                        help="write a stand-in setup engine into the release's setup package")
    args = parser.parse_args()
    try:
        build(args)
    except ManifestError as error:
        print(f"build_product.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
