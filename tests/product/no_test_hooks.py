#!/usr/bin/env python3
"""The product's programs carry no test hooks: none of the environment names that script the user
interface, nor the registry values that pause the update service, a settings save or the placing of a file, or lower
the transport's time-outs, may appear in them, as ANSI or
as UTF-16 text. The hooks library of the same tree must contain every name, so a misspelt list or
a broken search cannot pass unnoticed.

    no_test_hooks.py HOOKS_LIBRARY PROGRAM...
"""
import sys

NAMES = ["VRQ_UI_ANSWERS", "VRQ_UI_RECORD", "VRQ_UI_HOLD", "VRQ_SERVICE_HOLD",
         "VRQ_TRANSFER_IDLE_MS", "VRQ_TRANSFER_DEADLINE_MS", "VRQ_SETTINGS_HOLD", "VRQ_PLACING_HOLD"]


def found(data, name):
    return name.encode("ascii") in data or name.encode("utf-16-le") in data


def main():
    hooks, programs = sys.argv[1], sys.argv[2:]
    failures = []
    with open(hooks, "rb") as f:
        data = f.read()
    for name in NAMES:
        if not found(data, name):
            failures.append(f"{hooks}: the hooks library lacks {name}; the check cannot see it")
    for program in programs:
        with open(program, "rb") as f:
            data = f.read()
        for name in NAMES:
            if found(data, name):
                failures.append(f"{program}: contains the test hook {name}")
    for failure in failures:
        print(failure)
    if not failures:
        print(f"no test hooks in {len(programs)} program(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
