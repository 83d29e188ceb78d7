#!/usr/bin/env python3
"""The build-time checks of VARDEL.COM, each made to fire: a small program is
compiled and linked exactly as VARDEL.COM is (same flags, same linker script,
same resident-code check), once as it should be and once per fault:

  - resident code that needs a static constructor: the link fails;
  - a data area above the 3500-byte block: the link fails;
  - resident code longer than its 3648 bytes: the link fails;
  - resident code that calls transient code: check_resident.py fails;
  - a 16-bit routine called the 32-bit way, a 16-bit return that pops stack
    arguments, an indirect call in resident code, the address of a 16-bit
    routine taken: check_near_calls.py fails.

The pairing of the resident assembly with its C++ models (twins.cmake) is
made to fire the same way, on small folders: an assembly file without its
C++ twin, a C++ twin whose assembly is gone, a twin that does not say so.

Arguments: CXX LD NM OBJDUMP PYTHON OBJCOPY READELF CXXFILT SRC_DIR
GEN_DIR WORK_DIR CMAKE, then the compiler flags of the real-mode build.
"""
import os
import subprocess
import sys

cxx, ld, nm, objdump, python, objcopy, readelf, cxxfilt, src, gen, work, cmake = sys.argv[1:13]
flags = sys.argv[13:]
dos = os.path.join(src, "platform", "dos")
os.makedirs(work, exist_ok=True)

# The pieces every variant shares: the entry points and the platform's
# resident half, plus a transient main routine and start-up.
COMMON_RESIDENT = ["platform/dos/entries.S", "transport/frame_sum.S", "transport/name_len.S", "platform/dos/far_move.S",
                   "transport/exchange.S", "platform/dos/resident.cpp", "platform/dos/far_memory.cpp",
                   "platform/dos/mem_routines.cpp"]
COMMON_TRANSIENT = ["startup.S", "transient.cpp", "pd_call.S"]

# Resident code long enough that the fixed texts lie beyond the data area's
# offsets as they do in the real program, and short enough to stay within
# the resident code's 3648 bytes; and redir_serve, which entries.S calls the
# 16-bit way, as the assembly routine it is in the real program: it calls
# variant(), compiled code that each variant writes, the 32-bit way.
RESIDENT_PAD = r"""
asm(".pushsection .text.resident_entries, \"ax\", @progbits\n.fill 2600, 1, 0x90\n.popsection");
asm(".pushsection .text.resident_serve, \"ax\", @progbits\n.globl _Z11redir_serve6FarPtr\n"
    "_Z11redir_serve6FarPtr: calll _Z7variantv\nretw\n.popsection");
"""
RESIDENT_OK = RESIDENT_PAD + "void variant() {}\n"
TRANSIENT_OK = r"""
int transient_helper() { return 1; }
int vardel_main(int, char**) { return transient_helper() - 1; }
"""
VARIANTS = {
    "good": (RESIDENT_OK, TRANSIENT_OK, None),
    "static constructor": (RESIDENT_OK + r"""
int make_value();
int resident_value = make_value();
""", TRANSIENT_OK + "int make_value() { return 2; }\n", "static constructor"),
    "data area too large": (RESIDENT_OK + r"""
unsigned char resident_table[400];
void touch(int i) { resident_table[i] = 1; }
""", "void touch(int);\nint vardel_main(int, char**) { touch(3); return 0; }\n", "exceeds the 3500-byte"),
    "resident code too large": (RESIDENT_OK + r"""
asm(".pushsection .text.resident_entries, \"ax\", @progbits\n.fill 1100, 1, 0x90\n.popsection");
""", TRANSIENT_OK, "resident code exceeds its 3648 bytes"),
    "branch into transient code": (RESIDENT_PAD + r"""
int transient_helper();
void variant() { transient_helper(); }
""", TRANSIENT_OK, "refers to transient code"),
    "32-bit call of a 16-bit routine": (RESIDENT_OK + r"""
#include "transport/far_helpers.h"
void wide_call() { asm volatile("calll _Z10far_strlen6FarPtr" ::: "eax", "ecx", "edx", "memory"); }
""", "void wide_call();\nint vardel_main(int, char**) { wide_call(); return 0; }\n", "returns 16-bit"),
    "16-bit return that pops stack arguments": (RESIDENT_PAD + r"""
asm(".pushsection .text.odd, \"ax\", @progbits\n.globl _Z7odd_popv\n_Z7odd_popv: retw $4\n.popsection");
void variant() { asm volatile("pushl $0\n\tcallw _Z7odd_popv" ::: "memory"); }
""", TRANSIENT_OK, "pops stack arguments"),
    "indirect call in resident code": (RESIDENT_PAD + r"""
void (*volatile resident_hook)();
void variant() { resident_hook(); }
""", TRANSIENT_OK, "indirect near"),
    "address of a 16-bit routine taken": (RESIDENT_PAD + r"""
void variant() { asm volatile("movw $_Z10far_strlen6FarPtr, %%ax" ::: "eax"); }
""", TRANSIENT_OK, "address of 16-bit routine"),
}


def check_output(text, expected):
    """The faults that checks other than the one reporting the expected fault
    report as well (a variant is to make one check fire, for its own reason)."""
    lines = [line for line in text.splitlines() if line.startswith("check_")]
    firing = {line.split(":")[0] for line in lines if expected in line}
    return [line for line in lines if line.split(":")[0] not in firing]


def compile_one(path, out):
    cmd = [cxx] + (["-m16", "-march=i386"] if path.endswith(".S") else flags) + [
        "-I", src, "-I", gen, "-c", path, "-o", out]
    subprocess.run(cmd, check=True)


def build(name, resident_src, transient_src):
    d = os.path.join(work, name.replace(" ", "_"))
    os.makedirs(d, exist_ok=True)
    res, trn = [], []
    for kind, text, objs in (("resident", resident_src, res), ("transient", transient_src, trn)):
        p = os.path.join(d, kind + "_test.cpp")
        with open(p, "w") as f:
            f.write(text)
        compile_one(p, p + ".o")
        objs.append(p + ".o")
    for f in COMMON_RESIDENT:
        obj = os.path.join(d, os.path.basename(f) + ".o")
        compile_one(os.path.join(src, f), obj)
        res.append(obj)
    for f in COMMON_TRANSIENT:
        compile_one(os.path.join(dos, f), os.path.join(d, f + ".o"))
        trn.append(os.path.join(d, f + ".o"))
    # The transient code's own copy of the far-memory helpers, as in the real link.
    far_copy = os.path.join(d, "far_memory_transient.o")
    compile_one(os.path.join(dos, "far_memory.cpp"), far_copy)
    trn.append(far_copy)
    resident = os.path.join(d, "vardel_resident.o")
    elf = os.path.join(d, "test.elf")
    subprocess.run([ld, "-m", "elf_i386", "-r", "-o", resident] + res, check=True)
    subprocess.run([python, os.path.join(dos, "localize_copies.py"), nm, objcopy, far_copy, resident], check=True)
    link = subprocess.run([ld, "-m", "elf_i386", "-nostdlib", "-static", "--no-check-sections", "--gc-sections",
                           "--emit-relocs",
                           "-L", gen, "-T", os.path.join(dos, "vardel.ld"), "-o", elf, resident] + trn,
                          capture_output=True, text=True)
    if link.returncode != 0:
        return False, link.stderr
    check = subprocess.run([python, os.path.join(dos, "check_resident.py"), nm, objdump, elf, resident],
                           capture_output=True, text=True)
    if check.returncode != 0:
        return False, check.stderr + check.stdout
    calls = subprocess.run([python, os.path.join(dos, "check_near_calls.py"), nm, objdump, readelf, cxxfilt, elf],
                           capture_output=True, text=True)
    return calls.returncode == 0, calls.stderr + calls.stdout


TWIN_LINE = "// VARDEL.COM runs {}.S beside this file; this file is its model for the native build.\n"
TWIN_VARIANTS = {
    "twin pair whole": ({"open.S": "", "open.cpp": TWIN_LINE.format("open"), "cmdline.cpp": "// no twin\n"}, None),
    "assembly without its C++ twin": ({"open.S": "", "seek.S": "", "open.cpp": TWIN_LINE.format("open")},
                                      "seek.S has no C++ twin"),
    "C++ twin whose assembly is gone": ({"open.cpp": TWIN_LINE.format("open")},
                                        "names its assembly twin open.S, but"),
    "C++ twin that does not say so": ({"open.S": "", "open.cpp": "// open\n"}, "does not open with"),
}


def twin_check(name, files):
    d = os.path.join(work, "twins", name.replace(" ", "_"))
    os.makedirs(d, exist_ok=True)
    for old in os.listdir(d):
        os.remove(os.path.join(d, old))
    for fname, text in files.items():
        with open(os.path.join(d, fname), "w") as f:
            f.write(text)
    run = subprocess.run([cmake, "-DDIRS=" + d, "-P", os.path.join(dos, "twins.cmake")], capture_output=True,
                         text=True)
    return run.returncode == 0, " ".join((run.stderr + run.stdout).split())


failures = 0
for name, (files, expected) in TWIN_VARIANTS.items():
    ok, text = twin_check(name, files)
    if (expected is None and not ok) or (expected is not None and (ok or expected not in text)):
        print(f"FAIL {name}: expected {expected!r}, got ok={ok}:\n{text}")
        failures += 1
    else:
        print(f"ok   {name}" + ("" if expected is None else f": {expected}"))
for name, (res, trn, expected) in VARIANTS.items():
    ok, text = build(name, res, trn)
    if expected is None and not ok:
        print(f"FAIL {name}: the build failed:\n{text}")
        failures += 1
    elif expected is not None and (ok or expected not in text or check_output(text, expected)):
        print(f"FAIL {name}: expected the build to fail with '{expected}' alone, got ok={ok}:\n{text}")
        failures += 1
    else:
        print(f"ok   {name}" + ("" if expected is None else f": {expected}"))
sys.exit(1 if failures else 0)
