#!/usr/bin/env python3
"""fat-diff.py: compares two BATTERY transcripts (battery.asm), the one of the
kernel's own FAT drive and the one of the network drive, line by line, and
the COMMAND.COM lines of the console between "@@begin X" and "@@end X".

    fat-diff.py [--kernel NAME] [--brief] A.TXT F.TXT [console.log [SHARE]]

Prints each line that differs (the FAT drive's result, the network drive's,
and the redirector calls the network drive's line caused), then the count
lines:
    KERNEL battery: N calls, S same, D differ
    KERNEL shell: N lines, S same, D differ
    KERNEL share: N device-named host files
A listing "{...}" compares as a set: the two drives need not keep a
directory in the same order. With SHARE (the host folder of the network
drive) it names every host file whose name is a DOS device name.
Exit status 1 when anything differs.
"""
import argparse
import os
import re
import sys

DEVICES = {"CON", "AUX", "PRN", "NUL", "CLOCK$"} | {f"COM{i}" for i in range(1, 10)} | \
    {f"LPT{i}" for i in range(1, 10)}


def parse(path):
    """seq -> (text, [trace lines])"""
    out = {}
    order = []
    cur = None
    with open(path, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            if raw.startswith("    >"):
                if cur is not None:
                    out[cur][1].append(raw.strip())
                continue
            m = re.match(r"^(\d{4}) (.*)$", raw)
            if not m:
                continue
            cur = m.group(1)
            out[cur] = [m.group(2), []]
            order.append(cur)
    return out, order


def canon(text):
    """A result as compared: listings as sorted sets."""
    def sort_set(m):
        items = m.group(1).split()
        return "{" + " ".join(sorted(items)) + "}"
    return re.sub(r"\{([^}]*)\}", sort_set, text)


def shell_section(console, drive):
    lines = []
    inside = False
    for raw in console:
        s = raw.strip()
        if s == "@@begin " + drive:
            inside = True
            continue
        if s == "@@end " + drive:
            break
        if inside and s:
            # a drive letter in a message reads the same on both drives
            s = re.sub(r"\b[%s%s]:" % (drive, drive.lower()), "X:", s)
            lines.append(s)
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kernel", default="dos")
    ap.add_argument("--brief", action="store_true", help="no redirector calls under a difference")
    ap.add_argument("fat")
    ap.add_argument("net")
    ap.add_argument("console", nargs="?")
    ap.add_argument("share", nargs="?")
    a = ap.parse_args()

    fa, order = parse(a.fat)
    fn, order_n = parse(a.net)
    same = differ = 0
    for seq in sorted(set(order) | set(order_n)):
        ta = fa.get(seq, ["(missing)", []])[0]
        tn = fn.get(seq, ["(missing)", []])[0]
        if canon(ta) == canon(tn):
            same += 1
            continue
        differ += 1
        print("%s FAT %s" % (seq, ta))
        print("%s NET %s" % (seq, tn))
        if not a.brief:
            for t in fn.get(seq, [None, []])[1]:
                print("       %s" % t)
    print("%s battery: %d calls, %d same, %d differ" % (a.kernel, same + differ, same, differ))
    bad = differ > 0

    if a.console:
        with open(a.console, "rb") as f:
            console = f.read().decode("latin-1").splitlines()
        sa = shell_section(console, "A")
        sf = shell_section(console, "F")
        s_same = s_diff = 0
        for i in range(max(len(sa), len(sf))):
            la = sa[i] if i < len(sa) else "(missing)"
            lf = sf[i] if i < len(sf) else "(missing)"
            if la == lf:
                s_same += 1
            else:
                s_diff += 1
                print("shell FAT %s" % la)
                print("shell NET %s" % lf)
        print("%s shell: %d lines, %d same, %d differ" % (a.kernel, s_same + s_diff, s_same, s_diff))
        bad = bad or s_diff > 0

    if a.share:
        found = []
        for root, dirs, files in os.walk(a.share):
            for n in dirs + files:
                if n.upper().split(".")[0] in DEVICES:
                    found.append(os.path.relpath(os.path.join(root, n), a.share))
        for n in sorted(found):
            print("share: device-named host file %s" % n)
        print("%s share: %d device-named host files" % (a.kernel, len(found)))
        bad = bad or bool(found)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
