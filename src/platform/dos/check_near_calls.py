#!/usr/bin/env python3
"""Build-time proof that the 16-bit near calls of VARDEL.COM's resident code
(near_calls.py) match their returns, checked on the linked program itself.

A near CALLW pushes a 2-byte return address and RETW pops one; CALLL and
RETL push and pop 4 bytes, and compiled code finds its stack arguments
above 4 bytes. The program is as correct as compiled when:
  1. every routine returns one way: routines that jump into each other or
     fall through into the next one (tail calls, the labels of the assembly
     routines) are one routine here, and all their near returns are either
     16-bit or 32-bit;
  2. a 16-bit routine takes no stack arguments: its returns carry no byte
     count (with -mrtd a routine with stack arguments pops them, RET imm16),
     and it is not variadic (its arguments would lie above the return
     address while the caller pops them): no resident C++ function is, and
     the resident functions without C++ names are the ones listed below;
  3. every direct near call in the program (resident and transient code)
     that leads into resident code lands on the start of a routine and has
     the routine's width; a routine without a near return of its own is
     called only the 32-bit way, as compiled;
  4. there is no indirect near call or jump in the resident code, and no
     address of a 16-bit routine is taken anywhere (no absolute relocation in
     the linked program leads into one: no function pointer, no jump table),
     so no call is made that the disassembly does not show.

Arguments: NM OBJDUMP READELF CXXFILT ELF (linked with --emit-relocs)
"""
import bisect
import re
import subprocess
import sys

# Resident functions without a C++ signature, none of them variadic.
UNMANGLED_OK = {"memcpy", "memset", "memmove", "memcmp"}

INSN = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t(\S+)\s*(.*)$")


def run(*cmd, stdin=None):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, input=stdin).stdout


def main():
    nm, objdump, readelf, cxxfilt, elf = sys.argv[1:6]
    syms = {}
    text_syms = []
    for line in run(nm, "-n", "--defined-only", elf).splitlines():
        parts = line.split()
        if len(parts) != 3:
            continue
        addr, kind, name = int(parts[0], 16), parts[1], parts[2]
        syms[name] = (addr, kind)
        if kind in "Tt":
            text_syms.append((addr, name))
    resident_end = syms["resident_end"][0]
    code_end = syms["init_array_start"][0]  # after it: constructor table and texts, not code
    image_start = 0x100
    errors = []

    starts = sorted({a for a, _ in text_syms if image_start <= a < code_end} | {image_start})
    names_at = {}
    for a, n in text_syms:
        names_at.setdefault(a, []).append(n)

    # Instructions of [0100h, code_end).
    insns = []
    listing = run(objdump, "-d", "-m", "i8086", "-j", ".text", f"--start-address={image_start}",
                  f"--stop-address={code_end}", elf)
    for line in listing.splitlines():
        m = INSN.match(line)
        if m:
            at = int(m.group(1), 16)
            raw = bytes.fromhex(m.group(2).replace(" ", ""))
            insns.append((at, raw, m.group(3), m.group(4)))

    # Routines: regions between symbols, joined by jumps and fall-through.
    parent = {s: s for s in starts}

    def region(at):
        return starts[bisect.bisect_right(starts, at) - 1]

    def find(s):
        while parent[s] != s:
            parent[s] = parent[parent[s]]
            s = parent[s]
        return s

    def join(a, b):
        parent[find(a)] = find(b)

    def target_of(operands):
        m = re.match(r"([0-9a-f]+)\b", operands)
        return int(m.group(1), 16) if m else None

    def body(raw):
        i = 0
        while i < len(raw) and raw[i] in (0x66, 0x67, 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65):
            i += 1
        return raw[:i], raw[i:]

    rets = {}    # region -> list of (width, has_count)
    calls = []   # (at, width, target)
    for k, (at, raw, mnem, ops) in enumerate(insns):
        prefixes, op = body(raw)
        if not op:
            continue
        wide = 0x66 in prefixes
        resident = at < resident_end
        reg = region(at)
        if op[0] in (0xC3, 0xC2):
            rets.setdefault(reg, []).append((32 if wide else 16, op[0] == 0xC2))
        elif op[0] == 0xE8:
            calls.append((at, 32 if wide else 16, target_of(ops)))
        elif op[0] in (0xE9, 0xEB) or 0x70 <= op[0] <= 0x7F or 0xE0 <= op[0] <= 0xE3 or \
                (op[0] == 0x0F and len(op) > 1 and 0x80 <= op[1] <= 0x8F):
            t = target_of(ops)
            if resident and t is not None and image_start <= t < resident_end and region(t) != reg:
                join(reg, region(t))
        elif op[0] == 0xFF and len(op) > 1 and ((op[1] >> 3) & 7) in (2, 4) and resident:
            errors.append(f"indirect near {'call' if (op[1] >> 3) & 7 == 2 else 'jump'} at {at:04X}h "
                          "in resident code")
        # Fall-through into the next region.
        if resident and k + 1 < len(insns):
            nxt = insns[k + 1][0]
            ends = op[0] in (0xC3, 0xC2, 0xCB, 0xCA, 0xCF, 0xE9, 0xEB, 0xEA, 0xF4) or \
                (op[0] == 0xFF and len(op) > 1 and ((op[1] >> 3) & 7) in (4, 5))
            if not ends and nxt < resident_end and region(nxt) != reg:
                join(reg, region(nxt))

    kinds = {}   # routine -> set of (width, has_count)
    for reg, rs in rets.items():
        if reg < resident_end:
            kinds.setdefault(find(reg), set()).update(rs)

    def routine_name(reg):
        return "/".join(names_at.get(reg, [f"{reg:04X}h"]))

    width_of = {}
    for root, ks in kinds.items():
        widths = {w for w, _ in ks}
        members = sorted(s for s in starts if s < resident_end and find(s) == root)
        label = routine_name(members[0])
        if len(widths) > 1:
            errors.append(f"routine {label} returns both 16-bit and 32-bit")
            continue
        w = widths.pop()
        if w == 16 and any(c for _, c in ks):
            errors.append(f"routine {label} pops stack arguments after a 16-bit return")
        width_of[root] = w

    # Rule 2: no 16-bit routine is variadic or unnamed.
    sixteen = {s for s in starts if s < resident_end and width_of.get(find(s)) == 16}
    names = [n for s in sorted(sixteen) for n in names_at.get(s, []) if n.startswith("_Z")]
    demangled = dict(zip(names, run(cxxfilt, stdin="\n".join(names)).splitlines())) if names else {}
    for n, d in demangled.items():
        if "...)" in d:
            errors.append(f"16-bit routine {d} is variadic")

    # Rule 3: every call into resident code.
    count = {16: 0, 32: 0}
    for at, w, t in calls:
        if t is None or not image_start <= t < resident_end:
            continue
        if t not in names_at:
            errors.append(f"call at {at:04X}h lands inside a routine at {t:04X}h")
            continue
        want = width_of.get(find(region(t)), 32)
        if w != want:
            errors.append(f"call at {at:04X}h is {w}-bit, {routine_name(t)} returns {want}-bit")
        if at < resident_end:
            count[w] += 1
        if w == 16:
            for n in names_at[t]:
                if not n.startswith("_Z") and n not in UNMANGLED_OK:
                    errors.append(f"16-bit routine {n} has no C++ signature and is not listed as fixed")

    # Rule 4: absolute references into 16-bit routines.
    sections = {}
    for line in run(readelf, "-SW", elf).splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if m:
            sections[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16))
    with open(elf, "rb") as f:
        image = f.read()
    current = None
    relocs = 0
    for line in run(readelf, "-rW", elf).splitlines():
        m = re.match(r"Relocation section '\.rel(\.[^']+)'", line)
        if m:
            current = m.group(1) if not m.group(1).startswith(".debug") else None
            continue
        parts = line.split()
        if current is None or len(parts) < 5 or parts[2] not in ("R_386_32", "R_386_16"):
            continue
        sym = parts[4]
        if not (sym == ".text" or syms.get(sym, (0, ""))[1] in "Tt" and sym in syms):
            continue
        relocs += 1
        addr, off, _ = sections[current]
        pos = off + int(parts[0], 16) - addr
        size = 4 if parts[2] == "R_386_32" else 2
        value = int.from_bytes(image[pos:pos + size], "little") & 0xFFFF
        if image_start <= value < resident_end and region(value) in sixteen:
            errors.append(f"address of 16-bit routine {routine_name(region(value))} taken at "
                          f"{current}+{int(parts[0], 16):04X}h")

    for e in errors:
        print("check_near_calls: " + e, file=sys.stderr)
    if errors:
        return 1
    print(f"check_near_calls: resident calls {count[16]} 16-bit, {count[32]} 32-bit; "
          f"{len(sixteen)} routines return 16-bit, {relocs} code addresses checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
