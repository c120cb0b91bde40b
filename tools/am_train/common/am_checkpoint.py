"""Reading the networks and checkpoints the training tools save with
torch.save (init.pt, epochN.pt, model.pt, checkpoint.pt, vad.pt) without
running code a file names.

A .pt file is a pickle, and unpickling calls whatever the file names. The
files are read with torch's own weights-only unpickler where the installed
torch has one that reads them; torch 1.13 (Debian's) refuses every float and
NumPy scalar there, which the checkpoints hold (the settings, the log), so
such a file is read through an unpickler of its own instead, which builds
only tensors, storages, dtypes, ordered dicts and plain NumPy scalars (no
object arrays) besides the pickle's own numbers, strings, lists, tuples and
dicts. A file that names anything else is refused (CheckpointError) before
anything it names is called."""

import codecs
import collections
import inspect
import pickle
import types

import numpy as np
import torch


class CheckpointError(pickle.UnpicklingError):
    """A file that is no network or checkpoint of these tools."""


def _numpy_scalar(dtype, data=None):
    """numpy's scalar(), for dtypes of plain numbers only."""
    if not isinstance(dtype, np.dtype) or dtype.hasobject or dtype.kind not in "biufc":
        raise CheckpointError("a NumPy scalar of type %r" % (dtype,))
    if not isinstance(data, bytes):
        raise CheckpointError("a NumPy scalar without its bytes")
    return np.frombuffer(data, dtype=dtype, count=1)[0]


def _numpy_dtype(spec, align=False, copy=False):
    """numpy's dtype(), from the name of a plain number type only."""
    if not isinstance(spec, str):
        raise CheckpointError("a NumPy dtype from %r" % (spec,))
    made = np.dtype(spec, align, copy)
    if made.hasobject or made.kind not in "biufc":
        raise CheckpointError("a NumPy dtype %r" % (spec,))
    return made


def _encode(text, encoding="utf-8"):
    """_codecs.encode as pickle's protocol 2 writes bytes: latin-1 text."""
    if not isinstance(text, str) or encoding not in ("latin1", "latin-1"):
        raise CheckpointError("an encoding %r" % (encoding,))
    return codecs.encode(text, "latin1")


def _allowed():
    names = {}
    try:
        from torch import _weights_only_unpickler
        names.update(_weights_only_unpickler._get_allowed_globals())
    except (ImportError, AttributeError):
        pass
    names.update({
        "collections.OrderedDict": collections.OrderedDict,
        "torch._utils._rebuild_tensor_v2": torch._utils._rebuild_tensor_v2,
        "torch._utils._rebuild_parameter": torch._utils._rebuild_parameter,
        "torch.Size": torch.Size,
        "numpy.core.multiarray.scalar": _numpy_scalar,
        "numpy._core.multiarray.scalar": _numpy_scalar,
        "numpy.dtype": _numpy_dtype,
        "_codecs.encode": _encode,
    })
    for name in dir(torch):
        value = getattr(torch, name)
        if isinstance(value, torch.dtype):
            names["torch." + name] = value
    return names


class _Unpickler(pickle._Unpickler):
    """The pure-Python unpickler with the globals it may look up and the
    objects whose state it may set held to the lists above."""

    allowed = None
    dispatch = dict(pickle._Unpickler.dispatch)

    def find_class(self, module, name):
        if _Unpickler.allowed is None:
            _Unpickler.allowed = _allowed()
        found = _Unpickler.allowed.get(module + "." + name)
        if found is None:
            raise CheckpointError("names %s.%s" % (module, name))
        return found

    def load_build(self):
        # BUILD sets the state of the object below it: the attributes of a
        # state dict (its _metadata), the layout of a dtype; nothing else.
        state = self.stack.pop()
        inst = self.stack[-1]
        if (type(inst) is collections.OrderedDict and isinstance(state, dict)
                and all(type(k) is str and not k.startswith("__") for k in state)):
            inst.__dict__.update(state)
        elif type(inst) is np.dtype or isinstance(inst, np.dtype):
            inst.__setstate__(state)
        else:
            raise CheckpointError("sets the state of a %s" % type(inst).__name__)

    dispatch[pickle.BUILD[0]] = load_build


def _load_restricted(file, **kwargs):
    return _Unpickler(file, **kwargs).load()


# What torch's reader takes as its pickle module.
_PICKLE = types.SimpleNamespace(__name__="am_checkpoint", Unpickler=_Unpickler,
                                load=_load_restricted)


def _read_restricted(path):
    # torch.load of Debian's torch 1.13 reads with pickle whatever pickle
    # module it is given: the archive is read here, its tensors by torch's
    # own reader of the archive, its pickle by _Unpickler. The tools save
    # archives (torch.save's format since torch 1.6) only.
    with open(path, "rb") as f:
        if not torch.serialization._is_zipfile(f):
            raise CheckpointError("is no archive of torch.save")
        with torch.serialization._open_zipfile_reader(f) as archive:
            return torch.serialization._load(archive, None, _PICKLE, encoding="utf-8")


def load(path):
    """The object saved at `path` by these tools' torch.save; CheckpointError
    (naming the file) when it holds anything else."""
    if "weights_only" in inspect.signature(torch.load).parameters:
        try:
            return torch.load(path, weights_only=True)
        except pickle.UnpicklingError:
            pass  # a version whose weights-only loading refuses what the tools save
    try:
        return _read_restricted(path)
    except CheckpointError as e:
        raise CheckpointError("%s: not a network or checkpoint of the training tools: it %s"
                              % (path, e)) from None
