"""Every training tool's module defines each top-level name once: a second
`def` of the same name silently replaces the first for every caller."""

import ast
import collections
import os

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = sorted(os.path.join(d, f) for d, _, fs in os.walk(ROOT) for f in fs if f.endswith(".py"))


@pytest.mark.parametrize("path", MODULES, ids=lambda p: os.path.relpath(p, ROOT))
def test_top_level_names_defined_once(path):
    tree = ast.parse(open(path, encoding="utf-8").read(), path)
    names = collections.Counter(node.name for node in tree.body if isinstance(
        node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)))
    assert [n for n, c in names.items() if c > 1] == []
