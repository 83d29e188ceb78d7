#!/usr/bin/env python3
"""Makes the resident copies of functions that the transient code has copies
of its own (far_memory.cpp is compiled into both) local to the resident
object, so that the final link resolves the transient code's calls to the
transient copies and drops resident copies nothing resident calls.

Arguments: NM OBJCOPY TRANSIENT_COPY_OBJECT... RESIDENT_OBJECT
"""
import subprocess
import sys

nm, objcopy = sys.argv[1:3]
copy_objs, resident = sys.argv[3:-1], sys.argv[-1]
names = []
for copy_obj in copy_objs:
    out = subprocess.run([nm, "-g", "--defined-only", "--format=posix", copy_obj],
                         check=True, capture_output=True, text=True).stdout
    names += [line.split()[0] for line in out.splitlines() if line.strip()]
args = [objcopy]
for n in names:
    args += ["--localize-symbol", n]
subprocess.run(args + [resident], check=True)
