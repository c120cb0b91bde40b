"""Tests of the training tools' pure functions (python3 -m pytest
tools/am_train/tests): being a package inside am_train, pytest puts tools/
on the import path and `from am_train import ...` finds the tools."""
