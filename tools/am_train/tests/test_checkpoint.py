"""Networks and checkpoints are read without running what a file names: the
files the tools save load whole, a crafted file is refused before anything
it names is called (the --init networks of both trainers, the checkpoint a
stopped run goes on from)."""

import collections
import io
import os
import pickle
import sys
import types
import warnings
import zipfile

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
    # An 8-byte integer type made a subarray of 4 by the state the pickle
    # gives it: a scalar of it would read 32 bytes from 8.
    ("gives a NumPy dtype a subarray",
     lambda marker: Call(np.core.multiarray.scalar, (
         Call(np.dtype, ("i8", False, True),
              (3, "<", (np.dtype("i8"), (4,)), None, None, -1, -1, 0)), bytes(8)))),
    ("gives a NumPy dtype another byte order",
     lambda marker: Call(np.dtype, ("i8", False, True), (3, ">", None, None, None, -1, -1, 0))),
    ("makes a NumPy dtype of fields", lambda marker: Call(np.dtype, ("i8,i8", False, True))),
    ("makes a NumPy scalar from fewer bytes than its type",
     lambda marker: Call(np.core.multiarray.scalar, (np.dtype("f8"), bytes(4)))),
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


def records(path):
    with zipfile.ZipFile(path) as z:
        return [(i.filename, z.read(i)) for i in z.infolist()]


def write_archive(path, recs, deflated=()):
    """A zip archive of the records (name, bytes), stored but those named in
    `deflated`."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a name written twice
        with zipfile.ZipFile(path, "w") as z:
            for name, data in recs:
                z.writestr(name, data,
                           zipfile.ZIP_DEFLATED if name in deflated else zipfile.ZIP_STORED)


def torchscript(path, marker):
    """A TorchScript archive as torch.jit.save writes one, of a module whose
    __setstate__ (run by torch.jit.load) creates the file `marker`."""
    code = ("class M(Module):\n  __parameters__ = []\n  __buffers__ = []\n  training : bool\n"
            "  def forward(self: __torch__.M,\n    x: Tensor) -> Tensor:\n    return x\n"
            "  def __getstate__(self: __torch__.M) -> Tuple[bool, int]:\n"
            "    return (self.training, 0)\n"
            "  def __setstate__(self: __torch__.M,\n    state: Tuple[bool, int]) -> NoneType:\n"
            "    _0 = torch.from_file(%r, True, 1)\n"
            "    self.training = bool(torch.numel(_0))\n    return None\n" % marker)
    pickled = b"\x80\x02c__torch__\nM\nq\x00)\x81\x88K\x00\x86q\x01bq\x02."  # M(), state (True, 0)
    write_archive(path, [("ts/data.pkl", pickled), ("ts/code/__torch__.py", code.encode()),
                         ("ts/constants.pkl", b"\x80\x02)."), ("ts/version", b"3\n")])


def damaged(path, recs):
    """The archive of the records with a byte of the first changed."""
    write_archive(path, recs)
    with zipfile.ZipFile(path) as z:
        first = z.infolist()[0]
    with open(path, "r+b") as f:
        f.seek(first.header_offset + 30 + len(first.filename) + len(first.extra))
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 1]))


def test_only_the_archive_torch_save_writes_is_read(tmp_path):
    # A checkpoint as the tools save it, then archives that differ from it
    # in their records: each refused before a pickle or code of it is read.
    marker = str(tmp_path / "ran")
    good, path = str(tmp_path / "good.pt"), str(tmp_path / "checkpoint.pt")
    saved = {"settings": {"cells": 8}, "elapsed": 0.5, "w": torch.arange(4.0)}
    torch.save(saved, good)
    recs = records(good)
    folder = recs[0][0].split("/")[0] + "/"
    rest = [r for r in recs if r[0] != folder + "version"]
    cases = [
        ("a TorchScript archive", "is a TorchScript archive", lambda: torchscript(path, marker)),
        ("constants.pkl beside the pickle", "is a TorchScript archive",
         lambda: write_archive(path, recs + [(folder + "constants.pkl", b"\x80\x02).")])),
        ("TorchScript code beside the pickle", "is a TorchScript archive",
         lambda: write_archive(path, recs + [(folder + "code/__torch__.py", b"")])),
        ("another record", "holds a record extra.pkl, which torch.save does not write",
         lambda: write_archive(path, recs + [(folder + "extra.pkl", b"")])),
        ("a record outside the folder", "holds records outside one folder",
         lambda: write_archive(path, recs + [("other/data.pkl", recs[0][1])])),
        ("a record twice", "holds a record twice",
         lambda: write_archive(path, recs + [recs[0]])),
        ("a compressed record", "holds the record data.pkl compressed",
         lambda: write_archive(path, recs, deflated=(folder + "data.pkl",))),
        ("no version", "holds no record version", lambda: write_archive(path, rest)),
        ("another byte order", "is written in another byte order",
         lambda: write_archive(path, recs + [(folder + "byteorder", b"big")])),
        ("a damaged record", "holds a damaged record data.pkl", lambda: damaged(path, recs)),
        ("torch's old format", "is no archive of torch.save",
         lambda: torch.save(saved, path, _use_new_zipfile_serialization=False)),
    ]
    for what, message, write in cases:
        write()
        refused = "not a network or checkpoint of the training tools: it " + message
        with pytest.raises(am_checkpoint.CheckpointError, match=refused):
            am_checkpoint.load(path)
        assert not os.path.exists(marker), what
    # The byte order newer torch versions record, as this machine's, is read.
    write_archive(path, recs + [(folder + "byteorder", sys.byteorder.encode())])
    assert same(am_checkpoint.load(path), saved)


def test_a_tensor_is_read_only_from_a_record_of_its_size(tmp_path):
    # 64 floats (256 bytes) saved, then a record of another size, a storage
    # the archive does not hold, a tensor past its storage; in a state dict
    # and beside a float.
    path = str(tmp_path / "checkpoint.pt")
    past = Call(torch._utils._rebuild_tensor_v2,
                (torch.zeros(4).storage(), 0, (64,), (1,), False, collections.OrderedDict()))
    cases = [
        ("a short record", torch.arange(64.0), {"data/0": bytes(16)},
         "claims 256 bytes for its storage data/0, whose record holds 16"),
        ("a long record", torch.arange(64.0), {"data/0": bytes(260)},
         "claims 256 bytes for its storage data/0, whose record holds 260"),
        ("no record", torch.arange(64.0), {"data/0": None},
         "names a storage data/0 the archive does not hold"),
        ("a tensor past its storage", past, {},
         r"builds a tensor of size \(64,\), stride \(1,\) from offset 0 past the 4 elements"),
    ]
    for what, tensor, change, message in cases:
        for saved in (collections.OrderedDict(w=tensor), {"elapsed": 0.5, "w": tensor}):
            torch.save(saved, path)
            recs = records(path)
            folder = recs[0][0].split("/")[0] + "/"
            recs = [(n, change.get(n[len(folder):], d)) for n, d in recs]
            write_archive(path, [(n, d) for n, d in recs if d is not None])
            with pytest.raises(am_checkpoint.CheckpointError, match=message):
                am_checkpoint.load(path)
    # The record of its size reads as saved, on both paths.
    for saved in (collections.OrderedDict(w=torch.arange(64.0)),
                  {"elapsed": 0.5, "w": torch.ones(3)}):
        torch.save(saved, path)
        assert same(am_checkpoint.load(path), saved)


class Storage:
    """Pickles as the persistent id `pid`, by which torch.save names a
    storage of its archive."""

    def __init__(self, pid):
        self.pid = pid


class Pickler(pickle.Pickler):
    def persistent_id(self, obj):
        return obj.pid if isinstance(obj, Storage) else None


def crafted(path, obj=None, pickled=None):
    """An archive in torch.save's layout whose pickle is `obj` pickled as
    torch.save does (protocol 2) or the bytes `pickled`, beside a storage
    data/0 of 4 floats."""
    if pickled is None:
        out = io.BytesIO()
        Pickler(out, protocol=2).dump(obj)
        pickled = out.getvalue()
    write_archive(path, [("archive/data.pkl", pickled), ("archive/version", b"3\n"),
                         ("archive/data/0", np.arange(4, dtype=np.float32).tobytes())])


def test_a_crafted_pickle_is_refused_with_checkpoint_error(tmp_path):
    # Pickles torch.save does not write, each refused with CheckpointError
    # saying why (never an error of the pickle machine's or torch's own)
    # before anything it names is made past its bounds.
    path = str(tmp_path / "checkpoint.pt")
    good = ("storage", torch.FloatStorage, "0", "cpu", 4)

    def tensor(pid, hooks=collections.OrderedDict(), requires_grad=False):
        return Call(torch._utils._rebuild_tensor_v2,
                    (Storage(pid), 0, (4,), (1,), requires_grad, hooks))

    crafted(path, {"w": tensor(good)})
    assert same(am_checkpoint.load(path), {"w": torch.arange(4.0)})
    by_id = "names a storage by an id torch.save does not write"
    unread = "cannot be read as saved (%s: "
    cases = [
        ("a storage id that is no tuple", tensor("storage"), by_id),
        ("a storage id short of a field", tensor(good[:4]), by_id),
        ("an id of another kind", tensor(("module",) + good[1:]), by_id),
        ("a number for the storage type", tensor(good[:1] + (7,) + good[2:]), by_id),
        ("a list for the record", tensor(good[:2] + (["0"],) + good[3:]), by_id),
        ("a number for the device", tensor(good[:3] + (5,) + good[4:]), by_id),
        ("a device torch does not know", tensor(good[:3] + ("disk",) + good[4:]),
         unread % "RuntimeError"),
        ("a tensor with hooks", tensor(good, collections.OrderedDict(a=1)),
         "builds a tensor that requires grad False with hooks OrderedDict([('a', 1)])"),
        ("integers that require grad",
         tensor(("storage", torch.IntStorage, "0", "cpu", 4), requires_grad=True),
         unread % "RuntimeError"),
        ("the first rebuild past its storage",
         Call(torch._utils._rebuild_tensor, (Storage(good), 0, (64,), (1,))),
         "builds a tensor of size (64,), stride (1,) from offset 0 past the 4 elements"),
        ("the first rebuild at a negative offset",
         Call(torch._utils._rebuild_tensor, (Storage(good), -1, (4,), (1,))),
         "builds a tensor of size (4,), stride (1,) from offset -1"),
        ("a parameter of no tensor",
         Call(torch._utils._rebuild_parameter, (5, False, collections.OrderedDict())),
         "builds a parameter of 5"),
        ("a tensor of 2**44 elements", Call(torch.Tensor, (1 << 44,)), "names torch.Tensor"),
        ("a storage of 2**44 elements", Call(torch.FloatStorage, (1 << 44,)),
         "calls a StorageType"),
        ("a size of no numbers", Call(torch.Size, ("ab",)), "builds a size of 'ab'"),
        ("an ordered dict of a list", Call(collections.OrderedDict, ([1],)),
         "builds an ordered dict of ([1],)"),
        ("a pickle cut short", pickle.dumps({"a": [1, 2]}, 2)[:-3], unread % "EOFError"),
        ("a memo entry never put", b"\x80\x02h\x05.", unread % "UnpicklingError"),
        ("an opcode pickle does not have", b"\x80\x02\xff.", unread % "KeyError"),
        ("an item set on a list", b"\x80\x02]K\x01K\x02s.", unread % "IndexError"),
        ("a pop of an empty stack", b"\x80\x020.", unread % "IndexError"),
        ("an object made by NEWOBJ", b"\x80\x02ccollections\nOrderedDict\n)\x81.",
         "makes an object by NEWOBJ"),
        ("a dict's state set", b"\x80\x02}K\x01b.", "sets the state of a dict"),
    ]
    wrong = []
    for what, obj, message in cases:
        if isinstance(obj, bytes):
            crafted(path, pickled=obj)
        else:
            crafted(path, {"w": obj})
        try:
            am_checkpoint.load(path)
            wrong.append("%s: read" % what)
        except am_checkpoint.CheckpointError as e:
            if ("not a network or checkpoint of the training tools: it " + message) not in str(e):
                wrong.append("%s: %s" % (what, e))
        except Exception as e:
            wrong.append("%s: %s: %s" % (what, type(e).__name__, e))
    assert not wrong, "\n".join(wrong)


def test_a_damaged_checkpoint_is_refused_with_checkpoint_error(tmp_path):
    # A checkpoint as training saves it, with one bit changed of a byte of
    # its pickle (the archive written anew around it) or of its zip
    # directory, and cut short: read (a byte of no meaning) or refused with
    # CheckpointError, never another error.
    rng = np.random.default_rng(13)
    good, path = str(tmp_path / "good.pt"), str(tmp_path / "checkpoint.pt")
    torch.save({"settings": {"cells": 8, "lr": 3e-4}, "model": collections.OrderedDict(
        w=torch.arange(6.0).reshape(2, 3)), "log": [{"per": np.float64(0.25)}]}, good)
    recs = records(good)
    name = recs[0][0].split("/")[0] + "/data.pkl"
    pkl = dict(recs)[name]
    with open(good, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(good) as z:
        directory = z.start_dir

    def flip(b, i):
        return b[:i] + bytes([b[i] ^ 1 << rng.integers(8)]) + b[i + 1:]

    files = [[(n, flip(pkl, i) if n == name else d) for n, d in recs]
             for i in range(len(pkl))]
    files += [flip(data, i) for i in range(directory, len(data))]
    files += [data[:n] for n in range(0, len(data), 37)]
    for changed in files:
        if isinstance(changed, bytes):
            with open(path, "wb") as f:
                f.write(changed)
        else:
            write_archive(path, changed)
        try:
            am_checkpoint.load(path)
        except am_checkpoint.CheckpointError as e:
            assert str(e).startswith(path + ": not a network or checkpoint")
