#!/usr/bin/env python3
"""Every redirector handler is in VARDEL.COM and runs there in a test.

For each handler that redirector/handlers.h declares (`void handle_*(`):
  - VARDEL.SYM must hold its symbol (redir::handle_*): a handler the program
    lacks (its group's assembly without it) fails here;
  - some test row must run it on the real VARDEL.COM: the test programs
    given are run with --reached=FILE (tests/test_main.cpp), which lists the
    code offsets where the lab's CPU began a block, and the handler's offset
    must be among them.
First each check is made to fire on a small made-up case, then the real one
runs.

Arguments: HANDLERS_H VARDEL_SYM WORK_DIR, then the test programs to run,
each as `-- PROGRAM ARG...` (an argument NAME=VALUE before the program sets
its environment).
"""
import os
import re
import subprocess
import sys


def handlers_of(text):
    return re.findall(r"^\s*void\s+(handle_\w+)\s*\(", text, re.M)


def symbols_of(text):
    sym = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            sym[parts[2]] = int(parts[0], 16)
    return sym


def faults(handlers, sym, reached):
    out = []
    for h in handlers:
        prefix = f"_ZN5redir{len(h)}{h}E"
        at = [a for name, a in sym.items() if name.startswith(prefix)]
        if not at:
            out.append(f"{h} (redirector/handlers.h) has no symbol in VARDEL.SYM")
        elif at[0] not in reached:
            out.append(f"{h}: no test row runs it on the real VARDEL.COM")
    return out


def made_to_fire():
    header = "namespace redir {\nvoid handle_a();\nvoid handle_b(uint8_t sub); // b\n}\n"
    both = "00000400 T _ZN5redir8handle_aEv\n00000420 T _ZN5redir8handle_bEh\n"
    cases = [
        ("good", header, both, {0x400, 0x420}, None),
        ("handler without a symbol", header, "00000400 T _ZN5redir8handle_aEv\n", {0x400},
         "handle_b (redirector/handlers.h) has no symbol in VARDEL.SYM"),
        ("handler no row runs", header, both, {0x400, 0x421},
         "handle_b: no test row runs it on the real VARDEL.COM"),
    ]
    bad = 0
    for name, h, s, reached, expected in cases:
        got = faults(handlers_of(h), symbols_of(s), reached)
        if (expected is None and got) or (expected is not None and got != [expected]):
            print(f"FAIL {name}: expected {expected!r}, got {got!r}")
            bad += 1
        else:
            print(f"ok   {name}" + ("" if expected is None else f": {expected}"))
    return bad


def run_programs(work, commands):
    reached = set()
    os.makedirs(work, exist_ok=True)
    for i, command in enumerate(commands):
        env = dict(os.environ)
        while command and re.match(r"^[A-Z_]+=", command[0]):
            k, v = command[0].split("=", 1)
            env[k] = v
            command = command[1:]
        out = os.path.join(work, f"reached{i}.txt")
        run = subprocess.run(command + ["--reached=" + out], env=env, capture_output=True, text=True)
        if run.returncode != 0:
            print(f"FAIL {' '.join(command)}: the tests failed:\n{run.stdout[-4000:]}{run.stderr[-2000:]}")
            return None
        with open(out) as f:
            reached |= {int(line, 16) for line in f if line.strip()}
    return reached


def main():
    handlers_h, sym_path, work = sys.argv[1:4]
    rest = sys.argv[4:]
    commands, cur = [], None
    for a in rest:
        if a == "--":
            cur = []
            commands.append(cur)
        else:
            cur.append(a)
    bad = made_to_fire()
    with open(handlers_h) as f:
        handlers = handlers_of(f.read())
    with open(sym_path) as f:
        sym = symbols_of(f.read())
    reached = run_programs(work, commands)
    if reached is None:
        return 1
    found = faults(handlers, sym, reached)
    for text in found:
        print("FAIL " + text)
    if not found:
        print(f"ok   {len(handlers)} handlers in VARDEL.SYM, each run by a test row on the real VARDEL.COM")
    return 1 if bad or found else 0


sys.exit(main())
