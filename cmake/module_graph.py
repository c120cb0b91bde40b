#!/usr/bin/env python3
"""Checks the module graph against the modules' objects.

Each module (an object library made by oxa_add_module) names in DEPS the
modules it may use. This check reads every module's objects with nm and
fails when
  - a module takes a symbol (an undefined symbol of its objects) that only a
    module outside the reach of its DEPS defines (the reach: its DEPS, their
    DEPS, and so on), or
  - DEPS name a module that does not exist, or go round in a circle.

Only strong definitions count (nm types T, D, B, R, G, S, C, i): a symbol
that modules define only weakly (inline functions, template instances,
vtables of classes without a key function) can be emitted by each user
itself, so it ties no module to another. Symbols no module defines (the C
and C++ runtimes, Boost, snappy, speexdsp, the sanitizers) are left alone.

Usage: module_graph.py [--nm NM] [--c++filt CXXFILT] MANIFEST
  MANIFEST has one line per module: its name, a tab, its DEPS (separated
  by ';'), a tab, its object files (separated by ';'); CMake writes it
  (cmake/oxa.cmake, oxa_module_graph_check).
Exit status 0 when the graph holds, 1 when it does not, 2 on a usage or
nm error.
"""

import argparse
import shutil
import subprocess
import sys
from collections import defaultdict

STRONG = set("TDBRGSCi")
# Weak and unique (vague linkage) definitions: provided by whoever uses them.
WEAK = set("WVu")


class Module:
    def __init__(self, name, deps, objects=()):
        self.name = name
        self.deps = list(deps)
        self.objects = list(objects)
        self.strong = set()  # symbols it defines strongly
        self.defined = set()  # symbols it defines, weakly or strongly
        self.undefined = {}  # symbol -> first object that takes it


def read_manifest(path):
    modules = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip():
                continue
            name, deps, objects = (line.split("\t") + ["", ""])[:3]
            modules[name] = Module(name, [d for d in deps.split(";") if d],
                                   [o for o in objects.split(";") if o])
    return modules


def add_nm_lines(module, lines, default_object=""):
    """Reads nm -P -A output (or nm -P output of one object) into module."""
    for line in lines:
        line = line.strip()
        if not line:
            continue
        obj = default_object
        # nm -A prefixes "file: " or "archive[member]: ".
        if ": " in line:
            obj, line = line.rsplit(": ", 1)
        fields = line.split()
        if len(fields) < 2:
            continue
        sym, kind = fields[0], fields[1]
        if kind == "U":
            module.undefined.setdefault(sym, obj)
        elif kind in STRONG:
            module.strong.add(sym)
            module.defined.add(sym)
        elif kind in WEAK:
            module.defined.add(sym)
        # Local symbols (lower case), weak undefined references (w, v) and
        # debug entries say nothing about other modules.


def run_nm(nm, modules):
    for m in modules.values():
        if not m.objects:
            continue
        cmd = [nm, "-P", "-A"] + m.objects
        try:
            out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
        except (OSError, subprocess.CalledProcessError) as e:
            err = getattr(e, "stderr", "") or str(e)
            sys.stderr.write(f"module graph: nm failed on {m.name}: {err}\n")
            sys.exit(2)
        add_nm_lines(m, out.splitlines())


def find_cycle(modules):
    """A circle of DEPS as a list of names (first repeated at the end), or None."""
    state = {}  # name -> 1 on the path, 2 done
    path = []

    def visit(n):
        state[n] = 1
        path.append(n)
        for d in modules[n].deps:
            if d not in modules:
                continue
            if state.get(d) == 1:
                return path[path.index(d):] + [d]
            if d not in state:
                found = visit(d)
                if found:
                    return found
        path.pop()
        state[n] = 2
        return None

    for n in sorted(modules):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def reach(modules, name):
    """The modules name's DEPS reach, transitively (without name itself)."""
    seen = set()
    todo = list(modules[name].deps)
    while todo:
        d = todo.pop()
        if d in seen or d not in modules:
            continue
        seen.add(d)
        todo.extend(modules[d].deps)
    seen.discard(name)
    return seen


def check(modules):
    """Returns (problems, notes): lines saying what is wrong, and lines of
    uses that the DEPS reach only through another module."""
    problems = []
    notes = []
    for m in sorted(modules.values(), key=lambda m: m.name):
        for d in m.deps:
            if d not in modules:
                problems.append(f"{m.name}: DEPS name {d}, which is no module")
    cycle = find_cycle(modules)
    if cycle:
        problems.append("DEPS go round in a circle: " + " -> ".join(cycle))

    owners = defaultdict(list)  # symbol -> modules defining it strongly
    for m in modules.values():
        for s in m.strong:
            owners[s].append(m.name)

    for m in sorted(modules.values(), key=lambda m: m.name):
        reached = reach(modules, m.name)
        direct = set(m.deps)
        missing = defaultdict(list)  # owner -> [(symbol, object)]
        indirect = set()
        for sym, obj in sorted(m.undefined.items()):
            if sym in m.defined or sym not in owners:
                continue
            hit = [o for o in owners[sym] if o in reached]
            if not hit:
                for o in owners[sym]:
                    missing[o].append((sym, obj))
            elif not any(o in direct for o in hit):
                indirect.update(hit)
        for owner in sorted(missing):
            uses = missing[owner]
            problems.append(f"{m.name} takes {len(uses)} symbol(s) from {owner}, "
                            f"which its DEPS ({' '.join(m.deps) or 'none'}) do not reach:")
            for sym, obj in uses:
                problems.append(f"    {sym}  ({obj.rsplit('/', 1)[-1]})")
        if indirect:
            notes.append(f"{m.name} uses {' '.join(sorted(indirect))} only through "
                         "another module's DEPS")
    return problems, notes


def demangle(lines, cxxfilt):
    if not cxxfilt or not lines:
        return lines
    try:
        out = subprocess.run([cxxfilt], input="\n".join(lines), check=True,
                             capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return lines
    result = out.split("\n")
    return result[:len(lines)] if len(result) >= len(lines) else lines


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--nm", default="nm")
    p.add_argument("--c++filt", dest="cxxfilt", default=shutil.which("c++filt"))
    p.add_argument("manifest")
    a = p.parse_args(argv)
    modules = read_manifest(a.manifest)
    if not modules:
        sys.stderr.write("module graph: no module in the manifest\n")
        return 2
    run_nm(a.nm, modules)
    problems, notes = check(modules)
    for line in notes:
        print("note: " + line)
    if problems:
        for line in demangle(problems, a.cxxfilt):
            print(line)
        print(f"module graph: FAILED ({len(modules)} modules)")
        return 1
    print(f"module graph: {len(modules)} modules, every symbol taken from a module "
          "the DEPS reach, no circle")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
