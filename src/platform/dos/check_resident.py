#!/usr/bin/env python3
"""Build-time check of VARDEL.COM's layout: no branch, call or address from
resident code may lead into transient code, which DOS takes back when the
program stays resident.

Two views, both must pass:
  1. every symbol the resident objects use but do not define (after the
     partial link they are one object) must, in the final image, be code
     before resident_end, or data;
  2. every direct jump or call in the disassembly of the resident range
     [0100h, resident_end) must land inside that range; the only exception is
     the program's first instruction, the jump into the start-up.
"""
import re
import subprocess
import sys


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def symbols(nm, path):
    table = {}
    for line in run(nm, path).splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = (int(parts[0], 16), parts[1])
    return table


def main():
    nm, objdump, elf, resident_obj = sys.argv[1:5]
    final = symbols(nm, elf)
    image_start = 0x100
    resident_end = final["resident_end"][0]
    errors = []

    for line in run(nm, "-u", resident_obj).splitlines():
        name = line.split()[-1]
        if name not in final:
            continue  # the final link reports it as undefined
        addr, kind = final[name]
        if kind in "Tt" and addr >= resident_end:
            errors.append(f"resident code refers to transient code: {name} at {addr:04X}h")

    listing = run(objdump, "-d", "-m", "i8086", "-j", ".text",
                  f"--start-address={image_start}", f"--stop-address={resident_end}", elf)
    branch = re.compile(r"^\s*([0-9a-f]+):\s.*\t(j\w+|call\w*)\s+(?:0x)?([0-9a-f]+)\b")
    for line in listing.splitlines():
        m = branch.match(line)
        if not m:
            continue
        at, target = int(m.group(1), 16), int(m.group(3), 16)
        if at == image_start:
            continue  # the jump into the start-up
        if not image_start <= target < resident_end:
            errors.append(f"branch at {at:04X}h leaves the resident code for {target:04X}h")

    for e in errors:
        print("check_resident: " + e, file=sys.stderr)
    if errors:
        return 1
    print(f"check_resident: resident code {resident_end - image_start} bytes, no way out into transient code")
    return 0


if __name__ == "__main__":
    sys.exit(main())
