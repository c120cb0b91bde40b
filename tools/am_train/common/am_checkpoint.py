"""Reading the networks and checkpoints the training tools save with
torch.save (init.pt, epochN.pt, model.pt, checkpoint.pt, vad.pt) without
running code a file names.

A .pt file is a zip archive of a pickle and its tensors' bytes, and
unpickling calls whatever the file names. The archive is read here (Python's
zipfile), never by torch's own archive reader, and only in the layout the
tools' torch.save writes: one folder holding data.pkl, version, data/<key>
for each storage and, from newer torch versions, byteorder (little), every
record stored uncompressed. Anything else is refused before any of it is
read as a pickle: a TorchScript archive (constants.pkl, code/), which
torch.load would hand to torch.jit.load to run its code, a file in torch's
old format, a record of any other name. Each storage's record must hold
exactly the bytes its element count and type claim, and a tensor must lie
within its storage.

The pickle is read with torch's own weights-only unpickler where the
installed torch has one that reads it; torch 1.13 (Debian's) refuses every
float and NumPy scalar there, which the checkpoints hold (the settings, the
log), so such a file is read through an unpickler of its own instead, which
builds only tensors, storages, dtypes, ordered dicts and NumPy scalars of
plain number types (a type named by its string, without a subarray, fields
or a state of the file's) besides the pickle's own numbers, strings, lists,
tuples and dicts. A file that names anything else is refused
(CheckpointError) before anything it names is called."""

import codecs
import collections
import pickle
import re
import sys
import types
import zipfile

import numpy as np
import torch


class CheckpointError(pickle.UnpicklingError):
    """A file that is no network or checkpoint of these tools."""


# What zipfile raises for a damaged archive (a bad CRC, header or name).
_DAMAGED = (zipfile.BadZipFile, OSError, ValueError, EOFError, NotImplementedError)

# The records of torch.save's archive, below its one folder.
_RECORDS = re.compile(r"(data\.pkl|version|byteorder|data/[0-9]+)\Z")


class _Archive:
    """The records of an archive in torch.save's layout, read with zipfile,
    with the calls torch.serialization._load makes of its own reader; a
    storage's bytes are handed over only when they are as many as the pickle
    claims."""

    def __init__(self, file):
        if file.read(4) != b"PK\x03\x04":
            raise CheckpointError("is no archive of torch.save")
        file.seek(0)
        try:
            self._zip = zipfile.ZipFile(file)
        except _DAMAGED as e:
            raise CheckpointError("is no readable archive (%s)" % e) from None
        infos = self._zip.infolist()
        folders = {i.filename.split("/", 1)[0] for i in infos}
        if len(folders) != 1 or not all("/" in i.filename for i in infos):
            raise CheckpointError("holds records outside one folder")
        self._folder = folders.pop() + "/"
        names = [i.filename[len(self._folder):] for i in infos]
        if "constants.pkl" in names or any(n.startswith("code/") for n in names):
            raise CheckpointError("is a TorchScript archive (constants.pkl, code/), which would "
                                  "run the code it holds")
        if len(set(names)) != len(names):
            raise CheckpointError("holds a record twice")
        for name, info in zip(names, infos):
            if not _RECORDS.match(name):
                raise CheckpointError("holds a record %s, which torch.save does not write" % name)
            if (info.compress_type != zipfile.ZIP_STORED or info.flag_bits & 1
                    or info.compress_size != info.file_size):
                raise CheckpointError("holds the record %s compressed or encrypted, which "
                                      "torch.save does not write" % name)
        self._sizes = dict(zip(names, (i.file_size for i in infos)))
        for name in ("data.pkl", "version"):
            if name not in self._sizes:
                raise CheckpointError("holds no record %s" % name)
        if not re.fullmatch(rb"[0-9]{1,4}\n?", self.get_record("version")):
            raise CheckpointError("holds no version number")
        if self.has_record("byteorder") and self.get_record("byteorder") != sys.byteorder.encode():
            raise CheckpointError("is written in another byte order than %s" % sys.byteorder)

    def get_all_records(self):
        return list(self._sizes)

    def has_record(self, name):
        return name in self._sizes

    def get_record(self, name):
        if name not in self._sizes:
            raise CheckpointError("names a record %s the archive does not hold" % name)
        try:
            return self._zip.read(self._folder + name)
        except _DAMAGED as e:
            raise CheckpointError("holds a damaged record %s (%s)" % (name, e)) from None

    def get_storage_from_record(self, name, nbytes, dtype=None):
        # torch's reader takes the size its pickle claims (the storage's
        # elements times their size) and reads the record as that many
        # bytes, whatever the record holds.
        if name not in self._sizes:
            raise CheckpointError("names a storage %s the archive does not hold" % name)
        if type(nbytes) is not int or nbytes != self._sizes[name]:
            raise CheckpointError("claims %r bytes for its storage %s, whose record holds %d"
                                  % (nbytes, name, self._sizes[name]))
        # The tensor torch's reader makes of a record, over a storage that
        # cannot grow: a tensor claiming more than it is refused by torch
        # instead of given fresh memory.
        return torch.from_numpy(np.frombuffer(bytearray(self.get_record(name)), np.uint8))


def _rebuild_tensor(storage, offset, size, stride, *args):
    """torch's _rebuild_tensor_v2, for a tensor that lies within its storage."""
    if (not isinstance(storage, torch.storage.TypedStorage) or type(offset) is not int
            or not isinstance(size, tuple) or not isinstance(stride, tuple)
            or len(size) != len(stride) or not all(type(n) is int for n in size + stride)
            or offset < 0 or min(size + stride, default=0) < 0):
        raise CheckpointError("builds a tensor of size %r, stride %r from offset %r"
                              % (size, stride, offset))
    if 0 not in size and offset + sum((n - 1) * s for n, s in zip(size, stride)) >= storage.size():
        raise CheckpointError("builds a tensor of size %r, stride %r from offset %d past the "
                              "%d elements of its storage"
                              % (tuple(size), tuple(stride), offset, storage.size()))
    return torch._utils._rebuild_tensor_v2(storage, offset, size, stride, *args)


# The NumPy number types a scalar may have, named as numpy's pickle names them.
_NUMPY_TYPE = re.compile(r"[biufc][0-9]{1,2}\Z")


def _plain(dtype):
    return (isinstance(dtype, np.dtype) and dtype.kind in "biufc" and not dtype.hasobject
            and dtype.shape == () and dtype.names is None and dtype.subdtype is None)


def _numpy_scalar(dtype, data=None):
    """numpy's scalar(), for dtypes of plain numbers only, from exactly the
    bytes of one."""
    if not _plain(dtype):
        raise CheckpointError("a NumPy scalar of type %r" % (dtype,))
    if not isinstance(data, bytes) or len(data) != dtype.itemsize:
        raise CheckpointError("a NumPy scalar of type %s without its %d bytes"
                              % (dtype, dtype.itemsize))
    return np.frombuffer(data, dtype=dtype, count=1)[0]


def _numpy_dtype(spec, align=False, copy=False):
    """numpy's dtype(), from the name of a plain number type only (numpy's
    own, shared: the state the pickle gives it is checked, never set)."""
    if not isinstance(spec, str) or not _NUMPY_TYPE.match(spec):
        raise CheckpointError("a NumPy dtype from %r" % (spec,))
    try:
        made = np.dtype(spec)
    except TypeError:
        raise CheckpointError("a NumPy dtype from %r" % (spec,)) from None
    if not _plain(made):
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
        "torch._utils._rebuild_tensor_v2": _rebuild_tensor,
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
        # state dict (its _metadata); a dtype's layout only as numpy writes
        # it for the plain type already made (never set: numpy's dtypes are
        # shared, and a state of the file's could make an 8-byte integer a
        # subarray that reads past its bytes); nothing else.
        state = self.stack.pop()
        inst = self.stack[-1]
        if (type(inst) is collections.OrderedDict and isinstance(state, dict)
                and all(type(k) is str and not k.startswith("__") for k in state)):
            inst.__dict__.update(state)
        elif isinstance(inst, np.dtype):
            own = inst.__reduce__()[2]
            if not (type(state) is tuple and len(state) == len(own)
                    and all(type(a) is type(b) and a == b for a, b in zip(state, own))):
                raise CheckpointError("sets the layout of a NumPy dtype %s to %r" % (inst, state))
        else:
            raise CheckpointError("sets the state of a %s" % type(inst).__name__)

    dispatch[pickle.BUILD[0]] = load_build


def _load_restricted(file, **kwargs):
    return _Unpickler(file, **kwargs).load()


# What torch's reader takes as its pickle module.
_PICKLE = types.SimpleNamespace(__name__="am_checkpoint", Unpickler=_Unpickler,
                                load=_load_restricted)


def _read(path):
    with open(path, "rb") as f:
        archive = _Archive(f)
        weights_only = getattr(torch.serialization, "_weights_only_unpickler", None)
        if weights_only is not None:
            try:
                return torch.serialization._load(archive, None, weights_only, encoding="utf-8")
            except CheckpointError:
                raise
            except (pickle.UnpicklingError, RuntimeError):
                pass  # a version whose weights-only reader refuses what the tools save
        return torch.serialization._load(archive, None, _PICKLE, encoding="utf-8")


def load(path):
    """The object saved at `path` by these tools' torch.save; CheckpointError
    (naming the file) when it holds anything else."""
    try:
        return _read(path)
    except CheckpointError as e:
        raise CheckpointError("%s: not a network or checkpoint of the training tools: it %s"
                              % (path, e)) from None
