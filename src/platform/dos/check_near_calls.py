#!/usr/bin/env python3
"""Build-time proof that the calls of VARDEL.COM match their returns, checked
on the linked program itself.

A near CALLW pushes a 2-byte return address and RETW pops one; CALLL and
RETL push and pop 4 bytes, and compiled code finds its stack arguments
above 4 bytes. The hand-written resident routines call each other with
CALLW; compiled code calls with CALLL. The program is correct in this
respect when four rules hold (one function each below):
  1. every routine returns one way: routines that jump into each other or
     fall through into the next one (tail calls, the labels of the assembly
     routines) are one routine here, and all their near returns are either
     16-bit or 32-bit;
  2. a 16-bit routine takes no stack arguments: its returns carry no byte
     count (with -mrtd a routine with stack arguments pops them, RET imm16),
     it has a C++ name, and that name is not variadic (its arguments would
     lie above the return address while the caller pops them);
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

IMAGE_START = 0x100
INSN = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t(\S+)\s*(.*)$")
PREFIXES = (0x66, 0x67, 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65)


def run(*cmd, stdin=None):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, input=stdin).stdout


def target_of(operands):
    m = re.match(r"([0-9a-f]+)\b", operands)
    return int(m.group(1), 16) if m else None


def is_jump(op):
    return op[0] in (0xE9, 0xEB) or 0x70 <= op[0] <= 0x7F or 0xE0 <= op[0] <= 0xE3 or \
        (op[0] == 0x0F and len(op) > 1 and 0x80 <= op[1] <= 0x8F)


def ends_flow(op):
    return op[0] in (0xC3, 0xC2, 0xCB, 0xCA, 0xCF, 0xE9, 0xEB, 0xEA, 0xF4) or \
        (op[0] == 0xFF and len(op) > 1 and ((op[1] >> 3) & 7) in (4, 5))


class Program:
    """The linked program: its symbols, the instructions of [0100h, code
    end), and its routines (regions between symbols, joined by jumps and
    fall-through) with the returns of each."""

    def __init__(self, nm, objdump, elf):
        self.syms, text_syms = {}, []
        for line in run(nm, "-n", "--defined-only", elf).splitlines():
            parts = line.split()
            if len(parts) != 3:
                continue
            addr, kind, name = int(parts[0], 16), parts[1], parts[2]
            self.syms[name] = (addr, kind)
            if kind in "Tt":
                text_syms.append((addr, name))
        self.resident_end = self.syms["resident_end"][0]
        code_end = self.syms["init_array_start"][0]  # after it: constructor table and texts, not code
        self.starts = sorted({a for a, _ in text_syms if IMAGE_START <= a < code_end} | {IMAGE_START})
        self.names_at = {}
        for a, n in text_syms:
            self.names_at.setdefault(a, []).append(n)
        self.insns = []
        listing = run(objdump, "-d", "-m", "i8086", "-j", ".text", f"--start-address={IMAGE_START}",
                      f"--stop-address={code_end}", elf)
        for line in listing.splitlines():
            m = INSN.match(line)
            if m:
                raw = bytes.fromhex(m.group(2).replace(" ", ""))
                i = 0
                while i < len(raw) and raw[i] in PREFIXES:
                    i += 1
                self.insns.append((int(m.group(1), 16), raw[:i], raw[i:], m.group(4)))
        self.parent = {s: s for s in self.starts}
        self.rets = {}   # region -> list of (width, has_count)
        self.calls = []  # (at, width, target)
        for k, (at, prefixes, op, ops) in enumerate(self.insns):
            if not op:
                continue
            resident = at < self.resident_end
            reg = self.region(at)
            if op[0] in (0xC3, 0xC2):
                self.rets.setdefault(reg, []).append((32 if 0x66 in prefixes else 16, op[0] == 0xC2))
            elif op[0] == 0xE8:
                self.calls.append((at, 32 if 0x66 in prefixes else 16, target_of(ops)))
            elif is_jump(op):
                t = target_of(ops)
                if resident and t is not None and IMAGE_START <= t < self.resident_end and self.region(t) != reg:
                    self.join(reg, self.region(t))
            if resident and k + 1 < len(self.insns):
                nxt = self.insns[k + 1][0]
                if not ends_flow(op) and nxt < self.resident_end and self.region(nxt) != reg:
                    self.join(reg, self.region(nxt))
        self.width_of = {}   # routine -> 16 or 32, for routines with near returns
        self.sixteen = set()  # region starts of 16-bit routines

    def region(self, at):
        return self.starts[bisect.bisect_right(self.starts, at) - 1]

    def find(self, s):
        while self.parent[s] != s:
            self.parent[s] = self.parent[self.parent[s]]
            s = self.parent[s]
        return s

    def join(self, a, b):
        self.parent[self.find(a)] = self.find(b)

    def routine_name(self, reg):
        return "/".join(self.names_at.get(reg, [f"{reg:04X}h"]))


def rule_one_return_width(p):
    """Rule 1; also notes each routine's width for the other rules."""
    errors, kinds = [], {}
    for reg, rs in p.rets.items():
        if reg < p.resident_end:
            kinds.setdefault(p.find(reg), set()).update(rs)
    for root, ks in kinds.items():
        widths = {w for w, _ in ks}
        members = sorted(s for s in p.starts if s < p.resident_end and p.find(s) == root)
        if len(widths) > 1:
            errors.append(f"routine {p.routine_name(members[0])} returns both 16-bit and 32-bit")
            continue
        p.width_of[root] = (widths.pop(), any(c for _, c in ks), members[0])
    p.sixteen = {s for s in p.starts if s < p.resident_end and p.width_of.get(p.find(s), (32,))[0] == 16}
    return errors


def rule_no_stack_arguments(p, cxxfilt):
    errors = []
    for root, (w, counted, first) in p.width_of.items():
        if w == 16 and counted:
            errors.append(f"routine {p.routine_name(first)} pops stack arguments after a 16-bit return")
    names = []
    for s in sorted(p.sixteen):
        for n in p.names_at.get(s, []):
            if n.startswith("_Z"):
                names.append(n)
    called16 = {t for _, w, t in p.calls if w == 16 and t in p.names_at}
    for t in sorted(called16):
        if not any(n.startswith("_Z") for n in p.names_at[t]):
            errors.append(f"16-bit routine {p.routine_name(t)} has no C++ signature")
    demangled = run(cxxfilt, stdin="\n".join(names)).splitlines() if names else []
    for d in demangled:
        if "...)" in d:
            errors.append(f"16-bit routine {d} is variadic")
    return errors


def rule_calls_match(p, count):
    errors = []
    for at, w, t in p.calls:
        if t is None or not IMAGE_START <= t < p.resident_end:
            continue
        if t not in p.names_at:
            errors.append(f"call at {at:04X}h lands inside a routine at {t:04X}h")
            continue
        want = p.width_of.get(p.find(p.region(t)), (32,))[0]
        if w != want:
            errors.append(f"call at {at:04X}h is {w}-bit, {p.routine_name(t)} returns {want}-bit")
        if at < p.resident_end:
            count[w] += 1
    return errors


def rule_no_hidden_calls(p, readelf, elf):
    """Rule 4: returns the errors and the number of code addresses checked."""
    errors = []
    for at, prefixes, op, _ in p.insns:
        if at < p.resident_end and op and op[0] == 0xFF and len(op) > 1 and ((op[1] >> 3) & 7) in (2, 4):
            errors.append(f"indirect near {'call' if (op[1] >> 3) & 7 == 2 else 'jump'} at {at:04X}h "
                          "in resident code")
    sections = {}
    for line in run(readelf, "-SW", elf).splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if m:
            sections[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16))
    with open(elf, "rb") as f:
        image = f.read()
    current, relocs = None, 0
    for line in run(readelf, "-rW", elf).splitlines():
        m = re.match(r"Relocation section '\.rel(\.[^']+)'", line)
        if m:
            current = m.group(1) if not m.group(1).startswith(".debug") else None
            continue
        parts = line.split()
        if current is None or len(parts) < 5 or parts[2] not in ("R_386_32", "R_386_16"):
            continue
        sym = parts[4]
        if not (sym == ".text" or sym in p.syms and p.syms[sym][1] in "Tt"):
            continue
        relocs += 1
        addr, off, _ = sections[current]
        pos = off + int(parts[0], 16) - addr
        size = 4 if parts[2] == "R_386_32" else 2
        value = int.from_bytes(image[pos:pos + size], "little") & 0xFFFF
        if IMAGE_START <= value < p.resident_end and p.region(value) in p.sixteen:
            errors.append(f"address of 16-bit routine {p.routine_name(p.region(value))} taken at "
                          f"{current}+{int(parts[0], 16):04X}h")
    return errors, relocs


def main():
    nm, objdump, readelf, cxxfilt, elf = sys.argv[1:6]
    p = Program(nm, objdump, elf)
    count = {16: 0, 32: 0}
    errors = rule_one_return_width(p)
    errors += rule_no_stack_arguments(p, cxxfilt)
    errors += rule_calls_match(p, count)
    hidden, relocs = rule_no_hidden_calls(p, readelf, elf)
    errors += hidden
    for e in errors:
        print("check_near_calls: " + e, file=sys.stderr)
    if errors:
        return 1
    print(f"check_near_calls: resident calls {count[16]} 16-bit, {count[32]} 32-bit; "
          f"{len(p.sixteen)} routines return 16-bit, {relocs} code addresses checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
