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

The pickle is read through an unpickler of its own, never torch's
weights-only one (whose list lets a file call torch.Tensor or a storage type
with any size, or build a tensor with the first rebuild, unchecked). It
looks up only the functions torch.save's pickle calls, each of them checked
before it builds anything: tensors (the first rebuild and the second, each
within its storage), parameters of a tensor, sizes, empty ordered dicts and
NumPy scalars of plain number types (a type named by its string, without a
subarray, fields or a state of the file's), besides torch's dtypes and the
pickle's own numbers, strings, lists, tuples and dicts. A storage must be
named by the id torch.save gives it. A file that names or calls anything
else, or that makes an object another way, is refused (CheckpointError)
before anything it names is called; and so is a pickle that breaks off or
that the unpickler or torch cannot read as saved, whatever the error."""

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


def _check_tensor(storage, offset, size, stride):
    """That a tensor of `size` and `stride` from `offset` lies within its
    storage, all of them of the types torch.save writes."""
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


def _no_hooks(requires_grad, hooks, what):
    # torch.save writes every tensor's and parameter's hooks as an empty
    # ordered dict (hooks are not saved).
    if type(requires_grad) is not bool or type(hooks) is not collections.OrderedDict or hooks:
        raise CheckpointError("builds a %s that requires grad %r with hooks %r"
                              % (what, requires_grad, hooks))


def _rebuild_tensor_v1(storage, offset, size, stride):
    """torch's _rebuild_tensor (its first rebuild), for a tensor that lies
    within its storage."""
    _check_tensor(storage, offset, size, stride)
    return torch._utils._rebuild_tensor(storage, offset, size, stride)


def _rebuild_tensor(storage, offset, size, stride, requires_grad, hooks):
    """torch's _rebuild_tensor_v2, for a tensor that lies within its storage."""
    _check_tensor(storage, offset, size, stride)
    _no_hooks(requires_grad, hooks, "tensor")
    return torch._utils._rebuild_tensor_v2(storage, offset, size, stride, requires_grad, hooks)


def _rebuild_parameter(data, requires_grad, hooks):
    """torch's _rebuild_parameter, of a tensor."""
    if type(data) is not torch.Tensor:
        raise CheckpointError("builds a parameter of %r" % (data,))
    _no_hooks(requires_grad, hooks, "parameter")
    return torch._utils._rebuild_parameter(data, requires_grad, hooks)


def _size(dims):
    """torch.Size, of whole numbers."""
    if not isinstance(dims, (tuple, list)) or not all(type(n) is int for n in dims):
        raise CheckpointError("builds a size of %r" % (dims,))
    return torch.Size(dims)


def _ordered_dict(*args):
    """An empty ordered dict, as pickle makes one before it sets its items."""
    if args:
        raise CheckpointError("builds an ordered dict of %r" % (args,))
    return collections.OrderedDict()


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


# What a pickle may call (REDUCE), by the name it gives: each checks what it
# is given before it builds anything.
_CALLS = {
    "collections.OrderedDict": _ordered_dict,
    "torch._utils._rebuild_tensor": _rebuild_tensor_v1,
    "torch._utils._rebuild_tensor_v2": _rebuild_tensor,
    "torch._utils._rebuild_parameter": _rebuild_parameter,
    "torch.Size": _size,
    "numpy.core.multiarray.scalar": _numpy_scalar,
    "numpy._core.multiarray.scalar": _numpy_scalar,
    "numpy.dtype": _numpy_dtype,
    "_codecs.encode": _encode,
}


def _names():
    """What a pickle may name: the calls above and torch's dtypes (values,
    never called)."""
    names = dict(_CALLS)
    for name in dir(torch):
        value = getattr(torch, name)
        if isinstance(value, torch.dtype):
            names["torch." + name] = value
    return names


def _storage_id(pid):
    """That `pid` is the persistent id torch.save gives a storage: "storage",
    its type, the key of its record, its device and its element count."""
    if not (type(pid) is tuple and len(pid) == 5 and pid[0] in ("storage", b"storage")
            and isinstance(pid[1], torch.serialization.StorageType)
            and type(pid[2]) is str and re.fullmatch("[0-9]+", pid[2])
            and type(pid[3]) in (str, bytes) and type(pid[4]) is int and pid[4] >= 0):
        raise CheckpointError("names a storage by an id torch.save does not write")


class _Unpickler(pickle._Unpickler):
    """The pure-Python unpickler with the globals it may look up, the
    functions it may call, the storages it may name and the objects whose
    state it may set held to the lists above."""

    names = None
    dispatch = dict(pickle._Unpickler.dispatch)

    def find_class(self, module, name):
        if _Unpickler.names is None:
            _Unpickler.names = _names()
        found = _Unpickler.names.get(module + "." + name)
        if found is None:
            raise CheckpointError("names %s.%s" % (module, name))
        return found

    # torch's reader sets its own persistent_load, which makes a storage of
    # the record an id names: it is given only ids of torch.save's form.
    @property
    def persistent_load(self):
        return self._persistent_load

    @persistent_load.setter
    def persistent_load(self, load):
        self._load_storage = load

    def _persistent_load(self, pid):
        _storage_id(pid)
        return self._load_storage(pid)

    def load_reduce(self):
        args = self.stack.pop()
        func = self.stack[-1]
        if type(args) is not tuple or not any(func is f for f in _CALLS.values()):
            raise CheckpointError("calls a %s" % type(func).__name__)
        self.stack[-1] = func(*args)

    dispatch[pickle.REDUCE[0]] = load_reduce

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


def _refuse(opcode):
    def refuse(self):
        raise CheckpointError("makes an object by %s, which torch.save does not write" % opcode)
    return refuse


# Objects made otherwise than by a call of the list above: torch.save writes
# none, and a class's __new__ may build what its arguments claim (a tensor or
# a storage type allocates them).
for _opcode in ("NEWOBJ", "NEWOBJ_EX", "OBJ", "INST"):
    _Unpickler.dispatch[getattr(pickle, _opcode)[0]] = _refuse(_opcode)


def _load_restricted(file, **kwargs):
    return _Unpickler(file, **kwargs).load()


# What torch's reader takes as its pickle module.
_PICKLE = types.SimpleNamespace(__name__="am_checkpoint", Unpickler=_Unpickler,
                                load=_load_restricted)


def _read(path):
    with open(path, "rb") as f:
        archive = _Archive(f)
        try:
            return torch.serialization._load(archive, None, _PICKLE, encoding="utf-8")
        except CheckpointError:
            raise
        except Exception as e:
            # Only the calls above run, each checked first: what fails past
            # them (a pickle that breaks off, a memo or stack it does not
            # hold, a dtype torch does not make, a device it does not know)
            # is the file's fault.
            raise CheckpointError("cannot be read as saved (%s: %.200s)"
                                  % (type(e).__name__, e)) from None


def load(path):
    """The object saved at `path` by these tools' torch.save; CheckpointError
    (naming the file) when it holds anything else."""
    try:
        return _read(path)
    except CheckpointError as e:
        raise CheckpointError("%s: not a network or checkpoint of the training tools: it %s"
                              % (path, e)) from None
