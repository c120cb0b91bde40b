"""Networks and checkpoints are read without running what a file names: the
files the tools save load whole, a crafted file is refused before anything
it names is called (the --init networks of both trainers, the checkpoint a
stopped run goes on from)."""

import os
import types

import numpy as np
import pytest

torch = pytest.importorskip("torch")

from am_train.common import am_checkpoint  # noqa: E402
from am_train.training import am_train, am_vad_train  # noqa: E402

RUN41 = os.path.join(os.path.dirname(__file__), "..", "..", "..", "models", "en", "runs", "run41",
                     "checkpoint.pt")


class Call:
    """Pickles as a call of `fn` with `args` (and a state set on its result)."""

    def __init__(self, fn, args, state=None):
        self.fn, self.args, self.state = fn, args, state

    def __reduce__(self):
        return (self.fn, self.args) if self.state is None else (self.fn, self.args, self.state)


def same(a, b):
    if isinstance(a, torch.Tensor):
        return isinstance(b, torch.Tensor) and a.dtype == b.dtype and torch.equal(a, b)
    if isinstance(a, dict):
        return (type(a) is type(b) and list(a) == list(b) and all(same(a[k], b[k]) for k in a)
                and getattr(a, "_metadata", None) == getattr(b, "_metadata", None))
    if isinstance(a, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(map(same, a, b))
    return type(a) is type(b) and a == b


def test_what_the_tools_save_loads_whole(tmp_path):
    # A checkpoint as training writes it after an epoch: the network, an
    # optimiser that has taken a step, the settings and a log with floats
    # and NumPy numbers.
    model = am_train.Model.of_shape({"stack": 2, "layers": 1, "cells": 8, "proj": 4})
    opt = torch.optim.Adam(model.parameters(), lr=3e-4)
    model(torch.zeros(1, 3, 80)).sum().backward()
    opt.step()
    saved = {"settings": dict(model.shape(), lr=3e-4, dropout=0.1), "model": model.state_dict(),
             "opt": opt.state_dict(), "step": 1, "epoch": 0, "elapsed": 12.5,
             "log": [{"epoch": 0, "valid_per": np.float64(0.25), "frames": np.int64(7),
                      "loss": np.float32(1.5), "none": None, "pair": (1, "a")}]}
    path = str(tmp_path / "checkpoint.pt")
    torch.save(saved, path)
    assert same(am_train.saved_checkpoint(path), saved)
    assert am_train.saved_checkpoint(str(tmp_path / "none.pt")) is None
    torch.save({"shape": model.shape(), "state": model.state_dict()}, str(tmp_path / "init.pt"))
    assert same(am_train.load_saved(str(tmp_path / "init.pt")).state_dict(), model.state_dict())
    vad = am_vad_train.Net(6)
    torch.save(vad.state_dict(), str(tmp_path / "vad.pt"))
    assert same(am_checkpoint.load(str(tmp_path / "vad.pt")), vad.state_dict())


@pytest.mark.skipif(not os.path.exists(RUN41), reason="no run 41 checkpoint")
def test_a_stored_checkpoint_loads_as_torch_reads_it():
    got = am_checkpoint.load(RUN41)
    assert same(got, torch.load(RUN41))
    assert got["settings"]["cells"] == 512


CRAFTED = [
    ("calls a function of the system", lambda marker: Call(os.mkdir, (marker,))),
    ("builds a NumPy object array",
     lambda marker: np.array([Call(os.mkdir, (marker,))], dtype=object)),
    ("makes a NumPy scalar of objects",
     lambda marker: Call(np.core.multiarray.scalar, (np.dtype("O"), marker))),
    ("sets the state of a size", lambda marker: Call(torch.Size, ((1, 2),), {"x": marker})),
]


@pytest.mark.parametrize("what,payload", CRAFTED, ids=[c[0] for c in CRAFTED])
def test_a_crafted_file_is_refused_before_it_runs(tmp_path, what, payload):
    marker = str(tmp_path / "ran")
    init, ckpt = str(tmp_path / "init.pt"), str(tmp_path / "checkpoint.pt")
    torch.save({"shape": payload(marker), "state": {}}, init)
    torch.save({"settings": {}, "log": [payload(marker)]}, ckpt)
    torch.save({"l1.weight": payload(marker)}, str(tmp_path / "vad.pt"))
    vad = types.SimpleNamespace(seed=1, hidden=4, init=str(tmp_path / "vad.pt"))
    for load in (lambda: am_train.load_saved(init), lambda: am_train.saved_checkpoint(ckpt),
                 lambda: am_vad_train.train(vad, {"frames": np.zeros((3, 40))}, None)):
        with pytest.raises(am_checkpoint.CheckpointError, match="not a network or checkpoint"):
            load()
        assert not os.path.exists(marker), what
