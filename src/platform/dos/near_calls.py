#!/usr/bin/env python3
"""16-bit near calls and returns for the resident code.

g++ -m16 emits `.code16gcc`, where every `call` pushes a 32-bit return
address (66h E8h rel32, 6 bytes) and every `ret` pops one (66h C3h). In a
program that lives below 64 KB the upper word is always zero, so the
resident code uses CALLW (3 bytes) and RETW (1 byte) instead wherever that
is safe. It is safe for a function when it takes no arguments on the stack
(with -mrtd a function that does returns with `ret $N`: its stack arguments
lie above a 4-byte return address and stay as compiled), when every call of
it is converted along with it, and when functions that tail-jump into each
other share one kind. check_near_calls.py proves all of this afterwards on
the linked program; this script only does the rewriting.

Two uses:
  near_calls.py keep OUT NM OBJECT...   writes to OUT the names the given
      (transient) objects use and do not define: those resident functions
      keep the 32-bit convention, as the transient code is compiled with it;
  near_calls.py as KEEP REAL_AS ARG...  the assembler gcc runs for the
      resident code (through -B): rewrites the assembly file among ARG by
      the rules above and hands it on to REAL_AS.
"""
import os
import re
import subprocess
import sys
import tempfile

DIRECTIVES_WITH_NAMES = re.compile(r"^\s*\.(section|type|size|globl|global|local|weak|hidden|p2align|align)\b")
FUNC_TYPE = re.compile(r"^\s*\.type\s+([\w.$]+),\s*@function")
LABEL = re.compile(r"^([\w.$]+):")
INSN = re.compile(r"^\s+(call|ret|jmp|j[a-z]+)\b\s*(.*?)\s*$")
NAME = re.compile(r"[A-Za-z_.$][\w.$]*")


def keep_list(out, nm, objects):
    names, own = set(), set()
    for obj in objects:
        listing = subprocess.run([nm, obj], check=True, capture_output=True, text=True).stdout
        for line in listing.splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] == "U":
                names.add(parts[1])
            elif len(parts) == 3:
                own.add(parts[2])
    names -= own  # served by the transient code's own copies
    with open(out, "w") as f:
        f.write("".join(n + "\n" for n in sorted(names)))


def variadic(names):
    """The functions among names whose C++ signature ends in `...`."""
    if not names:
        return set()
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return {n for n, d in zip(names, out) if "...)" in d}


def inline_asm_lines(lines):
    """Which lines lie between #APP and #NO_APP: inline assembly, which is
    left exactly as written."""
    marks, app = [], False
    for line in lines:
        s = line.strip()
        if s.startswith("#APP"):
            app = True
        elif s.startswith("#NO_APP"):
            app = False
        marks.append(app)
    return marks


def rewrite(lines, keep):
    funcs = {}        # name -> {"rets": [...], "tails": set()}
    owner = [None] * len(lines)
    declared = set()
    current = None
    for i, line in enumerate(lines):
        m = FUNC_TYPE.match(line)
        if m:
            declared.add(m.group(1))
            continue
        m = LABEL.match(line)
        if m and m.group(1) in declared:
            current = m.group(1)
            funcs[current] = {"rets": [], "tails": set()}
        if line.lstrip().startswith(".size") and current and current in line:
            current = None
        owner[i] = current
    in_app = inline_asm_lines(lines)
    taken = set()
    for i, line in enumerate(lines):
        if in_app[i] or owner[i] is None and not line.startswith("\t"):
            continue
        m = INSN.match(line)
        f = owner[i]
        if m and f is not None:
            op, arg = m.groups()
            if op == "ret":
                funcs[f]["rets"].append(arg)
                continue
            if op != "call" and NAME.fullmatch(arg) and not arg.startswith(".L"):
                funcs[f]["tails"].add(arg)
                continue
            if op == "call" and NAME.fullmatch(arg):
                continue
        if DIRECTIVES_WITH_NAMES.match(line) or LABEL.match(line):
            continue
        # Any other mention of a function (an address taken, a table entry)
        # keeps it 32-bit: an indirect call through it would push 4 bytes.
        for n in NAME.findall(line):
            if n in funcs or not n.startswith("."):
                taken.add(n)

    excluded = set(keep) | taken | variadic(sorted(funcs))
    short = {f for f, d in funcs.items() if f not in excluded and d["rets"] and all(r == "" for r in d["rets"])}
    # Functions without a return of their own (noreturn, or only tail jumps)
    # join a kind only through their tail jumps.
    tail_only = {f for f, d in funcs.items() if f not in excluded and not d["rets"] and d["tails"]}
    short |= tail_only

    def kind_short(name):
        if name in funcs:
            return name in short
        return name not in excluded  # an assembly routine of the resident code

    changed = True
    while changed:  # tail jumps join two functions into one kind
        changed = False
        for f, d in funcs.items():
            for t in d["tails"]:
                if (f in short) != kind_short(t):
                    if f in short:
                        short.discard(f)
                        changed = True
                    elif t in short:
                        short.discard(t)
                        changed = True
    out = []
    for i, line in enumerate(lines):
        m = INSN.match(line) if not in_app[i] else None
        if m and owner[i] is not None:
            op, arg = m.groups()
            if op == "ret" and arg == "" and owner[i] in short:
                line = "\tretw\n"
            elif op == "call" and NAME.fullmatch(arg) and kind_short(arg):
                line = f"\tcallw\t{arg}\n"
        out.append(line)
    return out


def assemble(keep_file, real_as, args):
    with open(keep_file) as f:
        keep = {line.strip() for line in f if line.strip()}
    src = [i for i, a in enumerate(args) if a.endswith(".s")]
    if len(src) != 1:
        sys.exit(f"near_calls: expected one assembly file among {args}")
    with open(args[src[0]]) as f:
        lines = f.readlines()
    fd, tmp = tempfile.mkstemp(suffix=".s")
    try:
        with os.fdopen(fd, "w") as f:
            f.writelines(rewrite(lines, keep))
        args = list(args)
        args[src[0]] = tmp
        return subprocess.run([real_as] + args).returncode
    finally:
        os.unlink(tmp)


def main():
    if sys.argv[1] == "keep":
        keep_list(sys.argv[2], sys.argv[3], sys.argv[4:])
        return 0
    if sys.argv[1] == "as":
        return assemble(sys.argv[2], sys.argv[3], sys.argv[4:])
    sys.exit("usage: near_calls.py keep OUT NM OBJECT... | as KEEP REAL_AS ARG...")


if __name__ == "__main__":
    sys.exit(main())
