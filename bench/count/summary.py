#!/usr/bin/python3
"""Prints the instruction counts of bench/count_arm.sh and bench/count_ort.sh side by side.

Usage: summary.py engine|ort DIR   (DIR: build/count; "engine" prints the engine's tables with ONNX Runtime's
figures where they exist, "ort" ONNX Runtime's with the engine's fp32 figures where they exist)

DIR/networks.txt, DIR/kernels.txt and DIR/ort.txt list what was counted; DIR/counts/<key>.<runs> holds each
process's count ("insns N") and <that>.status its exit status. One run is (two runs) - (one run); creation plus
preparation is (created and prepared) - (file read only); both in millions of instructions.
"""
import os
import re
import sys

NOT_AVAILABLE = 3  # count_kernel's exit status for a kernel the front-end does not take (it says why)
NOT_BUILT = "is not built into this library yet"  # how the front-end ends for an ARM kernel not built yet


def read(path):
    try:
        return open(path, errors="replace").read()
    except OSError:
        return ""


def count(d, key):
    """The count of process `key`, or a string saying why there is none."""
    path = os.path.join(d, "counts", key)
    try:
        status = int(open(path + ".status").read().strip())
    except (OSError, ValueError):
        return "not counted"
    # The engine logs on standard output.
    said = read(path + ".stdout") + read(path + ".err")
    if status == NOT_AVAILABLE:
        why = re.search(r"not available \((.*?)\)", said)
        return "not available (%s)" % (why.group(1) if why else "NOT_SUPPORTED")
    if status != 0 and NOT_BUILT in said:
        return "not available (not built yet)"
    lacks = re.search(r"needs the (.*?) instructions, which \S+ on this processor lacks", said)
    if status != 0 and lacks:
        return "not available (needs the %s instructions)" % lacks.group(1)
    if status != 0:
        return "failed (exit %d, see %s.err)" % (status, path)
    try:
        words = open(path).read().split()
        return int(words[1])
    except (OSError, IndexError, ValueError):
        return "no count"


def differences(d, key):
    """(preparation, first run, one run) of a key counted with runs -1, 0, 1, 2; or a reason."""
    c = [count(d, "%s.%d" % (key, r)) for r in (-1, 0, 1, 2)]
    for x in c:
        if isinstance(x, str):
            return x
    return c[1] - c[0], c[2] - c[1], c[3] - c[2]


def line(text):
    print(text.rstrip())


def rows(path):
    if not os.path.exists(path):
        return []
    return [line.rstrip("\n").split("\t") for line in open(path) if line.strip()]


def split_network(name):
    for base in ("xv-small", "xv-full"):
        if name.startswith(base):
            form = name[len(base):].lstrip("-") or "fp32"
            return base, {"f16": "fp16"}.get(form, form)
    return name, "fp32"


def ort_runs(d):
    """ONNX Runtime's one run per (network, qemu processor): millions of instructions, or a reason."""
    out = {}
    for net, cpu, macs in rows(os.path.join(d, "ort.txt")):
        c1, c2 = count(d, "ort.%s.%s.1" % (net, cpu)), count(d, "ort.%s.%s.2" % (net, cpu))
        out[(net, cpu)] = (c2 - c1) / 1e6 if isinstance(c1, int) and isinstance(c2, int) else (
            c1 if isinstance(c1, str) else c2)
        out[(net, cpu, "macs")] = int(macs)
    return out


def m(x):
    return "%.1f" % x if not isinstance(x, str) else x


def engine_tables(d):
    ort = ort_runs(d)
    failed = False
    nets = rows(os.path.join(d, "networks.txt"))
    if nets:
        print("=== networks: guest instructions (millions); one run = two runs - one run")
        head = ("network", "form", "class", "qemu", "create+prep", "one run", "per MAC", "prep/run", "1st run+",
                "ORT run", "engine/ORT")
        fmt = "  %-9s %-9s %-12s %-10s %11s %9s %8s %8s %9s %8s %10s"
        line(fmt % head)
        for net, cls, cpu, macs in nets:
            base, form = split_network(net)
            r = differences(d, "net.%s.%s.%s" % (net, cls, cpu))
            anchor = ort.get((base, cpu), "-")
            if isinstance(r, str):
                failed = failed or r.startswith("failed")
                line(fmt % (base, form, cls, cpu, r, "", "", "", "", m(anchor), ""))
                continue
            prep, first, run = r
            ratio = "%.2f" % (run / 1e6 / anchor) if not isinstance(anchor, str) else "-"
            line(fmt % (base, form, cls, cpu, m(prep / 1e6), m(run / 1e6), "%.3f" % (run / int(macs)),
                         "%.2f" % (prep / run), m((first - run) / 1e6), m(anchor), ratio))
        print("  (per MAC: instructions of one run per multiply-add; 1st run+: what the first run costs beyond a"
              " later one; ORT run: ONNX Runtime's fp32 run of the same shapes under the same qemu processor)")
    kernels = rows(os.path.join(d, "kernels.txt"))
    if kernels:
        print("=== kernels: guest instructions (millions); prepare = the B or filter transform and scratch")
        fmt = "  %-35s %-12s %-10s %10s %10s %8s"
        line(fmt % ("kernel", "class", "qemu", "prepare", "one call", "per MAC"))
        for name, cls, cpu, macs in kernels:
            r = differences(d, "kernel.%s.%s.%s" % (name, cls, cpu))
            if isinstance(r, str):
                failed = failed or r.startswith("failed")
                line(fmt % (name, cls, cpu, r, "", ""))
                continue
            prep, _, run = r
            line(fmt % (name, cls, cpu, m(prep / 1e6), m(run / 1e6), "%.3f" % (run / int(macs))))
    return failed


def ort_table(d):
    ort = ort_runs(d)
    engine = {}
    for net, cls, cpu, macs in rows(os.path.join(d, "networks.txt")):
        r = differences(d, "net.%s.%s.%s" % (net, cls, cpu))
        if not isinstance(r, str):
            engine.setdefault((net, cpu), []).append((cls, r[2] / 1e6))
    print("=== ONNX Runtime (arm64, fp32): guest instructions of one run (millions), two runs - one run")
    fmt = "  %-9s %-10s %9s %8s   %s"
    line(fmt % ("network", "qemu", "one run", "per MAC", "engine fp32 / ORT by class"))
    failed = False
    for net, cpu, macs in rows(os.path.join(d, "ort.txt")):
        run = ort[(net, cpu)]
        if isinstance(run, str):
            failed = failed or run.startswith("failed")
            line(fmt % (net, cpu, run, "", ""))
            continue
        side = ", ".join("%s %.1f M = %.2f" % (cls, e, e / run) for cls, e in engine.get((net, cpu), []))
        line(fmt % (net, cpu, m(run), "%.3f" % (run * 1e6 / int(macs)), side or "-"))
    return failed


def main():
    which, d = sys.argv[1], sys.argv[2]
    failed = engine_tables(d) if which == "engine" else ort_table(d)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
