#!/usr/bin/env python3
"""The product build step (product/build_product.py) as the tree runs it:

- run twice into two folders, it gives the same tables and release folders byte for byte, and
  the same as the tree's own;
- the built programs it packs carry no link time and no build or source folder;
- a manifest that breaks the product's layout is refused with a message naming the fault.

    product_build_test.py TREE_RELEASE_DIR TREE_PRODUCT_DIR -- BUILD_COMMAND...

TREE_PRODUCT_DIR is the tree's product/ build folder, which holds each version's table.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

VERSIONS = ("A", "B")


def tree_files(root):
    """{relative path: bytes} of every file under root."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def option_values(command, option):
    return [command[i + 1] for i, word in enumerate(command[:-1]) if word == option]


class ProductBuild(unittest.TestCase):
    def run_build(self, out, version, *extra):
        return subprocess.run(COMMAND + list(extra) + ["--version", version, "--table",
                                                       os.path.join(out, version, "program_files.cpp"),
                                                       "--release", os.path.join(out, "release", version)],
                              capture_output=True, text=True)

    def test_building_twice_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
            for out in (first, second):
                for version in VERSIONS:
                    result = self.run_build(out, version)
                    self.assertEqual(result.returncode, 0, result.stderr)
            one, two = tree_files(first), tree_files(second)
            self.assertEqual(sorted(one), sorted(two))
            for path in one:
                self.assertEqual(one[path], two[path], path)
            # The tree's own step gave the same (its setup packages are its engines, not ours, and its
            # installer program is the tree's).
            for version in VERSIONS:
                with open(os.path.join(TREE_TABLES, version, "program_files.cpp"), "rb") as f:
                    self.assertEqual(f.read(), one[os.path.join(version, "program_files.cpp")], version)
                tree = tree_files(os.path.join(TREE_RELEASE, version))
                for path, data in tree.items():
                    if path.startswith("setup" + os.sep + "setup_rx_pro") or path.startswith("installer" + os.sep):
                        continue
                    self.assertEqual(data, one.get(os.path.join("release", version, path)), path)

    def test_built_programs_carry_no_time_and_no_build_folder(self):
        folders = [os.path.abspath(p).encode() for p in (SOURCE, os.path.dirname(TREE_TABLES))]
        built = option_values(COMMAND, "--built")
        self.assertTrue(built)
        for path in built:
            with open(path, "rb") as f:
                data = f.read()
            header = struct.unpack_from("<I", data, 0x3C)[0]
            self.assertEqual(data[header:header + 4], b"PE\0\0", path)
            self.assertEqual(struct.unpack_from("<I", data, header + 8)[0], 0, f"{path}: link time")
            for folder in folders:
                self.assertNotIn(folder, data, path)

    def test_a_manifest_that_breaks_the_layout_is_refused(self):
        def drop_row(rows):
            del rows[5]

        def component_across_packages(rows):
            # The first core row and the first scanner row trade components: the counts per
            # component stay, but each component now has a row in the other's package.
            core = next(i for i, r in enumerate(rows) if r.split(",")[2] == "rx_pro_core")
            scan = next(i for i, r in enumerate(rows) if r.split(",")[2] == "rxscan")
            a, b = rows[core].split(","), rows[scan].split(",")
            a[2], b[2] = b[2], a[2]
            rows[core], rows[scan] = ",".join(a), ",".join(b)

        def version_without_flag(rows):
            fields = rows[0].split(",")
            fields[4] = "1.2.3.4"
            rows[0] = ",".join(fields)

        def same_file_twice(rows):
            rows[1] = rows[0]

        def unknown_component(rows):
            rows[3] = rows[3].replace("rx_pro_core", "rx_pro_kernel")

        cases = [
            (drop_row, None, "450 rows"),
            (component_across_packages, None, "inside and outside package"),
            (version_without_flag, None, "exactly for files compared by version"),
            (same_file_twice, None, "two rows name the same file"),
            (unknown_component, None, "no component 'rx_pro_kernel'"),
            (None, "%ROPATH%\\,nosuch.dll,0\n", "which the manifest lacks"),
        ]
        for edit_manifest, extra_b_row, message in cases:
            with self.subTest(message), tempfile.TemporaryDirectory() as scratch:
                source = os.path.join(scratch, "source")
                for part in ("product", "packages", "engine"):
                    shutil.copytree(os.path.join(SOURCE, part), os.path.join(source, part))
                manifest = os.path.join(source, "product", "manifest.csv")
                with open(manifest) as f:
                    lines = f.read().splitlines()
                header = next(i for i, line in enumerate(lines) if line.startswith("folder,"))
                rows = [line for line in lines[header + 1:] if line and not line.startswith("#")]
                if edit_manifest:
                    edit_manifest(rows)
                with open(manifest, "w") as f:
                    f.write("\n".join(lines[:header + 1] + rows) + "\n")
                if extra_b_row:
                    with open(os.path.join(source, "product", "manifest-B.csv"), "a") as f:
                        f.write(extra_b_row)
                result = self.run_build(scratch, "A", "--source", source)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(scratch, "A", "program_files.cpp")))


if __name__ == "__main__":
    split = sys.argv.index("--")
    TREE_RELEASE, TREE_TABLES = sys.argv[1:split]
    COMMAND = sys.argv[split + 1:]
    SOURCE = option_values(COMMAND, "--source")[0]
    unittest.main(argv=sys.argv[:1])
