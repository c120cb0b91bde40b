#!/usr/bin/env python3
"""The module graph check (cmake/module_graph.py) on made-up nm listings: it
passes a graph whose DEPS reach every module a module takes symbols from, and
fails, naming the module, the symbol and its owner, on each fault it is there
for. Usage: module_graph_test.py PATH/TO/module_graph.py"""

import importlib.util
import os
import stat
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "cmake", "module_graph.py")
spec = importlib.util.spec_from_file_location("module_graph", CHECKER)
mg = importlib.util.module_from_spec(spec)
spec.loader.exec_module(mg)


def graph(spec):
    """spec: name -> (deps, nm -P lines of its objects)."""
    modules = {}
    for name, (deps, lines) in spec.items():
        m = mg.Module(name, deps.split())
        mg.add_nm_lines(m, lines.strip().splitlines(), name + ".o")
        modules[name] = m
    return modules


# A small engine: eng calls dec and fea; fea calls net; every module calls
# base; the C runtime's malloc is defined by no module.
BASE = {
    "base": ("", "log_line T 0 10\nmalloc U"),
    "net": ("base", "net_push T 0 10\nlog_line U"),
    "fea": ("base net", "fea_write T 0 10\nnet_push U\nlog_line U"),
    "dec": ("base", "dec_frame T 0 10\ndec_table R 0 10\nlog_line U"),
    "eng": ("base fea dec", "eng_write T 0 10\nfea_write U\ndec_frame U\ndec_table U\n"
            "log_line U\nmalloc U"),
}


def with_changes(**changes):
    spec = dict(BASE)
    spec.update(changes)
    return graph(spec)


class CheckTest(unittest.TestCase):
    def test_cases(self):
        # (what, graph, expected problem fragments; none: it passes)
        cases = [
            ("the graph as declared", with_changes(), []),
            ("a DEP left out", with_changes(eng=("base fea", BASE["eng"][1])),
             ["eng takes 2 symbol(s) from dec, which its DEPS (base fea) do not reach:",
              "    dec_frame  (eng.o)", "    dec_table  (eng.o)"]),
            ("no DEPS at all", with_changes(net=("", BASE["net"][1])),
             ["net takes 1 symbol(s) from base, which its DEPS (none) do not reach:"]),
            ("reached only through another module", with_changes(
                eng=("fea dec", BASE["eng"][1])), []),
            ("a circle", with_changes(base=("eng", BASE["base"][1])),
             ["DEPS go round in a circle: base -> eng -> base"]),
            ("a circle of one", with_changes(dec=("base dec", BASE["dec"][1])),
             ["DEPS go round in a circle: dec -> dec"]),
            ("a DEP that is no module", with_changes(dec=("base lattice", BASE["dec"][1])),
             ["dec: DEPS name lattice, which is no module"]),
            ("a symbol the module defines itself", with_changes(
                eng=("base fea dec", BASE["eng"][1] + "\nnet_push U\nnet_push T 0 4")), []),
            ("weak definitions tie no module", with_changes(
                dec=("base", BASE["dec"][1] + "\ninline_helper W 0 4\nvtable_x V 0 8"),
                net=("base", BASE["net"][1] + "\ninline_helper U\nvtable_x U")), []),
            ("a strong definition beside weak ones counts", with_changes(
                dec=("base", BASE["dec"][1] + "\nshared_helper T 0 4"),
                fea=("base net", BASE["fea"][1] + "\nshared_helper W 0 4"),
                net=("base", BASE["net"][1] + "\nshared_helper U")),
             ["net takes 1 symbol(s) from dec"]),
            ("local symbols are no definitions", with_changes(
                dec=("base", BASE["dec"][1] + "\nfile_local t 0 4"),
                net=("base", BASE["net"][1] + "\nfile_local U")), []),
        ]
        for what, modules, expected in cases:
            with self.subTest(what):
                problems, _ = mg.check(modules)
                if not expected:
                    self.assertEqual(problems, [])
                for fragment in expected:
                    self.assertTrue(any(fragment in p for p in problems),
                                    f"{fragment!r} not in {problems}")

    def test_note_for_use_through_another_module(self):
        _, notes = mg.check(with_changes(eng=("fea dec", BASE["eng"][1])))
        self.assertEqual(notes, ["eng uses base only through another module's DEPS"])

    def test_nm_lines_with_file_names(self):
        # nm -P -A: "file: symbol type value size", archives "lib.a[member]: ...".
        m = mg.Module("x", [])
        mg.add_nm_lines(m, ["dir/a.cc.o: _Z3fooi T 0000000000000010 0000000000000004",
                            "dir/a.cc.o: _Z3bari U", "lib.a[b.o]: _ZTV1C V 0 10",
                            "dir/a.cc.o: local_one t 0 4"])
        self.assertEqual(m.strong, {"_Z3fooi"})
        self.assertEqual(m.defined, {"_Z3fooi", "_ZTV1C"})
        self.assertEqual(m.undefined, {"_Z3bari": "dir/a.cc.o"})


class CommandTest(unittest.TestCase):
    """The whole command, with a stand-in for nm that prints listings saved
    as the objects' contents: its output and exit status."""

    def run_checker(self, spec):
        with tempfile.TemporaryDirectory() as d:
            nm = os.path.join(d, "nm")
            with open(nm, "w") as f:
                f.write('#!/bin/sh\nshift 2\nfor o; do sed "s|^|$o: |" "$o"; done\n')
            os.chmod(nm, os.stat(nm).st_mode | stat.S_IEXEC)
            rows = []
            for name, (deps, lines) in spec.items():
                obj = os.path.join(d, name + ".o")
                with open(obj, "w") as f:
                    f.write(lines.strip() + "\n")
                rows.append(f"{name}\t{';'.join(deps.split())}\t{obj}")
            manifest = os.path.join(d, "modules.txt")
            with open(manifest, "w") as f:
                f.write("\n".join(rows) + "\n")
            p = subprocess.run([sys.executable, CHECKER, "--nm", nm, manifest],
                               capture_output=True, text=True)
            return p.returncode, p.stdout

    def test_passes(self):
        rc, out = self.run_checker(BASE)
        self.assertEqual(rc, 0, out)
        self.assertIn("5 modules", out)

    def test_fails_on_a_missing_dep_and_demangles(self):
        spec = dict(BASE)
        spec["dec"] = ("base", BASE["dec"][1] + "\n_ZN3dec5FrameEi T 0 4")
        spec["eng"] = ("base fea", BASE["eng"][1] + "\n_ZN3dec5FrameEi U")
        rc, out = self.run_checker(spec)
        self.assertEqual(rc, 1, out)
        self.assertIn("eng takes 3 symbol(s) from dec", out)
        self.assertIn("dec::Frame(int)  (eng.o)", out)
        self.assertIn("module graph: FAILED", out)

    def test_fails_on_a_circle(self):
        spec = dict(BASE)
        spec["net"] = ("base fea", BASE["net"][1])
        rc, out = self.run_checker(spec)
        self.assertEqual(rc, 1, out)
        self.assertIn("DEPS go round in a circle: fea -> net -> fea", out)


if __name__ == "__main__":
    unittest.main()
