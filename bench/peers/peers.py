#!/usr/bin/env python3
"""Runs the same five programs as whole processes on zav (headless), Lua 5.4
and LuaJIT, interleaved, and prints the median wall time of each with the
ratios; then an empty program's start-up against `lua5.4 -e ''`.

usage: peers.py ZAV_EXE [--runs N] [--only NAME,...] [--baseline ZAV_EXE] [--no-lua]
                [--engine both|jit|interp]

zav runs twice per program by default: as it is (translated code where the
host has it) and as "interp", the interpreter alone (ZAV_JIT=0), each with
its ratio against Lua 5.4. --engine keeps one of the two.

--baseline adds another zav build (say, before a change) as a column;
--no-lua leaves the Lua peers out, for a quick comparison of two builds.

Then the whole-process load test ("big" in --only): a generated program of
about 15,000 lines (big.py) loaded and run by zav as a whole process against
`tcc -c` compiling the same file; most of its code runs once.

Every run's output must match the others' (the programs print one checksum):
a fast wrong answer is not a result.
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import big

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ["fib", "sieve", "loop", "conv", "bytes"]
EVERYTHING = PROGRAMS + ["big"]


def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


# The CPU time (user + system, all threads) of the last run, in ms: on a
# machine that other work keeps busy it varies far less than the wall time.
last_cpu = 0.0


def timed(cmd, env=None):
    global last_cpu
    cpu = cpu_of_children()
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=HERE, env=env)
    elapsed = (time.perf_counter() - start) * 1000.0
    last_cpu = (cpu_of_children() - cpu) * 1000.0
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(cmd),
                                          done.stderr.decode(errors="replace")))
    return elapsed, done.stdout.decode(errors="replace").strip()


def zav_run(exe):
    return lambda name: [exe, "--headless", "--log-stdout", name + ".c"]


# The interpreter alone: translation off.
INTERP_ENV = dict(os.environ, ZAV_JIT="0")


def engines(zav, baseline, lua, engine):
    """(label, command maker, environment or None) of every engine to run."""
    found = []
    for label, exe in (("zav", zav), ("baseline", baseline)):
        if not exe:
            continue
        if engine in ("both", "jit"):
            found.append((label, zav_run(exe), None))
        if engine in ("both", "interp"):
            found.append((label + " interp" if label == "baseline" else "interp", zav_run(exe),
                          INTERP_ENV))
    for exe, label in (("lua5.4", "Lua 5.4"), ("luajit", "LuaJIT")) if lua else ():
        path = shutil.which(exe)
        if path:
            found.append((label, lambda name, path=path: [path, name + ".lua"], None))
        else:
            print("(%s not installed: ./tools/install-deps.sh)" % exe)
    return found


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    zav = os.path.abspath(args[0])
    runs = 5
    only = EVERYTHING
    baseline = None
    lua = True
    engine = "both"
    i = 1
    while i < len(args):
        if args[i] == "--runs":
            runs = max(1, int(args[i + 1]))
            i += 2
        elif args[i] == "--only":
            only = args[i + 1].split(",")
            i += 2
        elif args[i] == "--baseline":
            baseline = os.path.abspath(args[i + 1])
            i += 2
        elif args[i] == "--no-lua":
            lua = False
            i += 1
        elif args[i] == "--engine" and i + 1 < len(args) and args[i + 1] in ("both", "jit", "interp"):
            engine = args[i + 1]
            i += 2
        else:
            sys.exit("unknown argument " + args[i])
    with_big = "big" in only
    only = [p for p in only if p != "big"]
    peers = engines(zav, baseline, lua, engine)
    names = [label for label, _, _ in peers]

    times = {(p, n): [] for p in only for n in names}
    cpu = {(p, n): [] for p in only for n in names}
    # Interleaved: one run of every engine on every program per round, so a
    # busy moment of the machine falls on all of them alike.
    for r in range(runs if only else 0):
        for p in only:
            outputs = {}
            for label, cmd, env in peers:
                ms, out = timed(cmd(p), env)
                times[(p, label)].append(ms)
                cpu[(p, label)].append(last_cpu)
                outputs[label] = out
            if len(set(outputs.values())) != 1:
                sys.exit("%s: outputs differ: %r" % (p, outputs))
        print("round %d of %d done" % (r + 1, runs), file=sys.stderr)

    # Ratios: zav against every other engine, and the interpreter alone
    # against Lua 5.4 (the interpreter's target).
    ratios = [("zav", n) for n in ("baseline", "Lua 5.4", "LuaJIT") if "zav" in names and n in names]
    ratios += [("interp", n) for n in ("baseline interp", "Lua 5.4") if "interp" in names and n in names]
    for title, table in (("wall time", times), ("CPU time (user + system)", cpu)) if only else ():
        med = {k: statistics.median(v) for k, v in table.items()}
        print("\n%s of whole processes, median of %d interleaved runs (ms)\n" % (title, runs))
        head = "%-8s" % "program" + "".join("%16s" % n for n in names)
        head += "".join("%24s" % (a + "/" + b) for a, b in ratios)
        print(head)
        for p in only:
            row = "%-8s" % p + "".join("%16.1f" % med[(p, n)] for n in names)
            row += "".join("%24.2f" % (med[(p, a)] / max(med[(p, b)], 0.001)) for a, b in ratios)
            print(row)

    if with_big:
        whole_program(zav, baseline, engine, max(11, runs))
    if not only:
        return

    # Start-up: an empty program, many runs (each is short).
    empty_runs = max(20, runs * 4)
    zav_empty, lua_empty, base_empty = [], [], []
    zav_cpu, lua_cpu, base_cpu = [], [], []
    lua = shutil.which("lua5.4") if lua else None
    for _ in range(empty_runs):
        zav_empty.append(timed([zav, "--headless", "empty.c"])[0])
        zav_cpu.append(last_cpu)
        if baseline:
            base_empty.append(timed([baseline, "--headless", "empty.c"])[0])
            base_cpu.append(last_cpu)
        if lua:
            lua_empty.append(timed([lua, "-e", ""])[0])
            lua_cpu.append(last_cpu)
    z = statistics.median(zav_empty)
    print("\nempty program, median of %d interleaved runs: zav %.2f ms" % (empty_runs, z), end="")
    if base_empty:
        print(", baseline %.2f ms" % statistics.median(base_empty), end="")
    if lua_empty:
        l = statistics.median(lua_empty)
        print(", lua5.4 -e '' %.2f ms, ratio %.2f" % (l, z / l))
        zc, lc = statistics.median(zav_cpu), statistics.median(lua_cpu)
        print("CPU time: zav %.2f ms, lua5.4 %.2f ms, ratio %.2f" % (zc, lc, zc / max(lc, 0.001)),
              end="")
    else:
        print()
        print("CPU time: zav %.2f ms" % statistics.median(zav_cpu), end="")
    if base_cpu:
        print(", baseline %.2f ms" % statistics.median(base_cpu), end="")
    print()
    loader_figures(zav, lua)


def whole_program(zav, baseline, engine, runs):
    """The generated program loaded and run by zav, whole processes, against
    `tcc -c` of the same file; interleaved, medians."""
    tcc = shutil.which("tcc")
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "big.c")
        with open(source, "w") as f:
            f.write(big.program(source))
        with open(source) as f:
            lines = sum(1 for _ in f)
        rows = []
        for label, exe in (("zav", zav), ("baseline", baseline)):
            if not exe:
                continue
            if engine in ("both", "jit"):
                rows.append((label, [exe, "--headless", "--log-stdout", source], None))
            if engine in ("both", "interp"):
                rows.append((label + " interp", [exe, "--headless", "--log-stdout", source],
                             INTERP_ENV))
        if tcc:
            rows.append(("tcc -c", [tcc, "-w", "-c", source, "-o", os.path.join(tmp, "big.o")],
                         None))
        else:
            print("(tcc not installed: ./tools/install-deps.sh)")
        wall = {label: [] for label, _, _ in rows}
        cpu = {label: [] for label, _, _ in rows}
        for _ in range(runs):
            outputs = set()
            for label, cmd, env in rows:
                ms, out = timed(cmd, env)
                wall[label].append(ms)
                cpu[label].append(last_cpu)
                if label != "tcc -c":
                    outputs.add(out)
            if len(outputs) > 1:
                sys.exit("big: outputs differ: %r" % outputs)
    print("\n%d-line generated program, whole processes, median of %d interleaved runs (ms)\n"
          % (lines, runs))
    print("%-16s%12s%12s%16s" % ("", "wall", "CPU", "wall / tcc -c"))
    for label, _, _ in rows:
        w = statistics.median(wall[label])
        ratio = ""
        if "tcc -c" in wall:
            ratio = "%.2f" % (w / max(statistics.median(wall["tcc -c"]), 0.001))
        print("%-16s%12.1f%12.1f%16s" % (label, w, statistics.median(cpu[label]), ratio))


def loader_figures(zav, lua):
    """What the dynamic loader does before main: the shared objects it maps
    and the symbol relocations it resolves, for the empty program."""
    def figures(cmd):
        env = dict(os.environ, LD_DEBUG="statistics,files")
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=HERE, env=env)
        text = done.stderr.decode(errors="replace")
        objects = sum(1 for line in text.splitlines() if "file=" in line and "needed by" in line)
        relocs = [int(line.split(":")[-1]) for line in text.splitlines()
                  if "number of relocations:" in line and "final" not in line]
        return objects, (relocs[0] if relocs else -1)
    rows = [("zav", [zav, "--headless", "empty.c"])]
    if lua:
        rows.append(("lua5.4", [lua, "-e", ""]))
    for name, cmd in rows:
        objects, relocs = figures(cmd)
        print("loader, %s: %d shared objects at start, %d symbol relocations" % (name, objects, relocs))


if __name__ == "__main__":
    main()
