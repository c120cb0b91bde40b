"""Shards as the speech tools write them and training reads them."""

import io
import os
import re
import struct
import zipfile
import zlib

import numpy as np
import pytest

from am_train.common import am_engine
from am_train.sources import am_synth


def utterances(rng, lengths):
    return [rng.standard_normal((n, 40)) for n in lengths]


def test_shard_round_trip(tmp_path):
    rng = np.random.default_rng(3)
    second = utterances(rng, [5])
    am_synth.write_shard(str(tmp_path / "train-001.npz"), second, [[7, 39]], ["go"],
                         ["flite:kal"])
    first = utterances(rng, [3, 4, 6, 2])
    labels = [[1, 2, 3], None, [], [38, 0]]  # no units: a word outside the dictionary
    texts = ["turn on the light", "xyzzy", "", "A B"]
    voices = ["espeak:en+m1", "espeak:en", "flite:slt", "festival:kal_diphone"]
    am_synth.write_shard(str(tmp_path / "train-000.npz"), first, labels, texts, voices)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["train-000.npz", "train-001.npz"]

    got = am_synth.load_shards(str(tmp_path / "*.npz"))
    want = [(first[0], [1, 2, 3], texts[0], voices[0]), (first[3], [38, 0], texts[3], voices[3]),
            (second[0], [7, 39], "go", "flite:kal")]
    assert len(got) == len(want)
    # The shards hold the front end's frames unnormalised; reading gives them
    # normalised as the engine would, and the unnormalised ones for perturbing.
    for (frames, units, text, voice, raw), (x, u, t, v) in zip(got, want):
        assert frames.dtype == np.float32 and frames.shape == x.shape
        np.testing.assert_array_equal(raw, x.astype(np.float32))
        np.testing.assert_array_equal(frames, am_engine.normalise(x.astype(np.float32)))
        assert units.dtype == np.int64 and units.tolist() == u
        assert (text, voice) == (t, v)


def test_recipe_record_counts_recorded_speech_by_package(tmp_path):
    from am_train.evaluation import am_report
    rng = np.random.default_rng(5)
    voices = [["espeak:en+m1", "real:asterisk", "real:queen:joe", "real:queen:joe"],
              ["real:queen:faye", "real:asterisk-es", "real:klettres", "flite:slt",
               "real:mystery"]]
    for i, vs in enumerate(voices):
        am_synth.write_shard(str(tmp_path / ("train-%03d.npz" % i)),
                             utterances(rng, [3] * len(vs)), [[1]] * len(vs), ["a"] * len(vs), vs)
    sources, recorded = am_report.recorded_sources(str(tmp_path))
    assert recorded == 7
    assert sources == [("asterisk-core-sounds-en", 1, 1), ("asterisk-core-sounds-es", 1, 1),
                       ("flight-of-the-amazon-queen", 3, 2), ("klettres-data", 1, None),
                       ("mystery", 1, None)]
    assert am_report.recorded_text(sources[1:4]) == (
        "asterisk-core-sounds-es 1 (one speaker); flight-of-the-amazon-queen 3 (2 speakers); "
        "klettres-data 1")


def test_recipe_record_names_speed_perturbation(tmp_path):
    from am_train.evaluation import am_report
    rng = np.random.default_rng(6)

    def shard(name, n, speeds=None, labels=None):
        am_synth.write_shard(str(tmp_path / name), utterances(rng, [3] * n),
                             labels or [[1]] * n, ["a"] * n, ["flite:slt"] * n, speeds)

    shard("train-000.npz", 2)  # written without the perturbation: 1 each
    assert am_report.speed_perturbation(str(tmp_path)) is None
    # An utterance left out (no units) takes its factor with it.
    shard("train-001.npz", 4, [0.9, 0.8, 1.1, 1.0], [[1], None, [2], [3]])
    assert am_report.speed_perturbation(str(tmp_path)) == (
        "utterances by factor 0.9: 1, 1: 3, 1.1: 1")
    shard("train-002.npz", 9, list(np.linspace(0.9, 1.1, 9)))
    assert am_report.speed_perturbation(str(tmp_path)) == (
        "14 utterances, factors 0.900 to 1.100")


def test_a_shard_whose_lengths_or_labels_do_not_hold_is_refused(tmp_path):
    # Two utterances of 3 and 2 frames with 2 and 1 labels, then each array
    # changed as a shard not written by write_shard could hold it.
    good = dict(frames=np.zeros((5, 40), np.float32), lengths=np.array([3, 2], np.int32),
                label_lengths=np.array([2, 1], np.int32), labels=np.array([1, 2, 3], np.int16),
                texts=np.array(["a", "b"]), voices=np.array(["v", "w"]))
    cases = [
        ("lengths", np.array([-2, 7], np.int32), "utterance 0 (frames from offset 0): length -2"),
        ("lengths", np.array([3, 3], np.int32),
         "utterance 1 (frames from offset 3): length 3 runs past the 5 frames"),
        ("label_lengths", np.array([2, -1], np.int32),
         "utterance 1 (labels from offset 2): length -1"),
        ("label_lengths", np.array([2, 9], np.int32),
         "utterance 1 (labels from offset 2): length 9 runs past the 3 labels"),
        ("labels", np.array([1, 2, 999999], np.int32),
         "utterance 1 (labels from offset 2): label 999999 at offset 2 is no output unit"),
        ("labels", np.array([1, -7, 3], np.int16),
         "utterance 0 (labels from offset 0): label -7 at offset 1 is no output unit"),
        ("texts", np.array(["a"]), "2 utterance lengths but 1 sentences"),
        ("lengths", np.array([3.0, 2.0]), "the frames or their lengths are not numbers"),
        # Arrays of another form than written, refused naming the array.
        ("texts", np.array("a b"), "texts has shape () where a list is written"),
        ("voices", np.array([["v"], ["w"]]), "voices has shape (2, 1) where a list is written"),
        ("frames", np.zeros(200, np.float32), "frames has shape (200,) where a table is written"),
        ("labels", None, "no array labels"),
        ("texts", np.array(["a", None], dtype=object), "texts: an array of objects"),
        ("cmn_type", np.array([1, 1]), "cmn_type is no whole number (int64 of shape (2,))"),
        ("cmn_type", np.array("raw"), "cmn_type is no whole number (<U3 of shape ())"),
        ("cmn_type", np.array(1.0), "cmn_type is no whole number (float64 of shape ())"),
    ]
    for key, value, message in cases:
        path = str(tmp_path / "train-000.npz")
        np.savez(path, **{k: v for k, v in dict(good, **{key: value}).items() if v is not None})
        with pytest.raises(ValueError, match=re.escape("%s: %s" % (path, message))):
            am_synth.load_shards(path)
    # The labels of am_real_data --shared-phones, after the blank, are read.
    np.savez(path, **dict(good, labels=np.array([0, am_synth.LABEL_LIMIT - 1, 41], np.int16)))
    assert [u[1].tolist() for u in am_synth.load_shards(path)] == [
        [0, am_synth.LABEL_LIMIT - 1], [41]]


def test_a_shard_is_bounded_by_its_headers_before_it_is_read(tmp_path):
    # A shard the zip archive's directory or an .npy header gives more bytes
    # than its file can fairly hold is refused before it is expanded.
    rng = np.random.default_rng(7)
    n = 2048
    arrays = dict(frames=np.zeros((n, 40), np.float32), lengths=np.array([n], np.int32),
                  label_lengths=np.array([1], np.int32), labels=np.array([1], np.int16),
                  texts=np.array(["a"]), voices=np.array(["v"]), cmn_type=1)
    path = str(tmp_path / "train-000.npz")
    # Silence compressed: 320 KB of frames in a file of about 1 KB.
    np.savez_compressed(path, **arrays)
    expanded = 0
    for value in arrays.values():
        npy = io.BytesIO()
        np.lib.format.write_array(npy, np.asanyarray(value))
        expanded += len(npy.getvalue())
    with pytest.raises(ValueError, match=r"%s: its arrays expand to %d bytes, more than \d+ times "
                       r"the %d bytes of the file" % (re.escape(path), expanded,
                                                     os.path.getsize(path))):
        am_synth.load_shards(path)
    # Frames whose header claims more rows than the archive holds bytes for.
    frames = io.BytesIO()
    np.lib.format.write_array(frames, np.zeros((4, 40), np.float32))
    # The header's padding gives way to the longer shape: the data stays
    # where it was, 640 bytes.
    header = frames.getvalue().replace(b"(4, 40)", b"(400000, 40)").replace(b"      \n", b" \n")
    assert len(header) == len(frames.getvalue())
    np.savez(path, **dict(arrays, frames=np.zeros((4, 40), np.float32), lengths=np.array([4])))
    with zipfile.ZipFile(path) as z:
        records = [(i.filename, z.read(i)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w") as z:
        for name, data in records:
            z.writestr(name, header if name == "frames.npy" else data)
    with pytest.raises(ValueError, match=re.escape(
            "%s: frames: its header claims 64000000 bytes of data, the archive holds 640" % path)):
        am_synth.load_shards(path)
    # Features compressed as np.savez_compressed shrinks them read as written.
    frames = rng.standard_normal((n, 40)).astype(np.float32)
    np.savez_compressed(path, **dict(arrays, frames=frames))
    np.testing.assert_array_equal(am_synth.load_shards(path)[0][4], frames)


def patched(path, member, **fields):
    """The zip archive at `path` with the fields flags, method, crc and size
    (uncompressed) of `member` changed alike in its local header and its
    directory entry, as a writer other than zipfile could have written them."""
    at = {"flags": (6, "<H"), "method": (8, "<H"), "crc": (14, "<I"), "size": (22, "<I")}
    with zipfile.ZipFile(path) as z:
        local = z.getinfo(member).header_offset
    with open(path, "rb") as f:
        data = bytearray(f.read())
    entry = data.index(b"PK\x01\x02")
    while data[entry + 46:entry + 46 + len(member)] != member.encode():
        entry = data.index(b"PK\x01\x02", entry + 4)
    for key, value in fields.items():
        offset, form = at[key]
        struct.pack_into(form, data, local + offset, value)
        struct.pack_into(form, data, entry + 2 + offset, value)
    with open(path, "wb") as f:
        f.write(data)


def test_a_shard_compressed_otherwise_than_numpy_writes_is_refused_unread(tmp_path):
    # Only stored and deflated arrays are read: zipfile inflates a bzip2 or
    # lzma stream whole before cutting it to the size the directory gives,
    # and reads no other method or an encrypted array.
    arrays = dict(frames=np.zeros((3, 40), np.float32), lengths=np.array([3], np.int32),
                  label_lengths=np.array([1], np.int32), labels=np.array([1], np.int16),
                  texts=np.array(["a"]), voices=np.array(["v"]), cmn_type=1)
    path = str(tmp_path / "train-000.npz")
    np.savez(path, **arrays)
    with zipfile.ZipFile(path) as z:
        records = [(i.filename, z.read(i)) for i in z.infolist()]
    voices = dict(records)["voices.npy"]

    def shard(method, voices_data=voices):
        with zipfile.ZipFile(path, "w") as z:
            for name, data in records:
                z.writestr(name, voices_data if name == "voices.npy" else data,
                           method if name == "voices.npy" else zipfile.ZIP_STORED)

    def bomb():
        # Its true bytes, then 16 MB of zeros in a bzip2 stream of a few
        # hundred bytes; the directory gives the true size and checksum.
        shard(zipfile.ZIP_BZIP2, voices + bytes(1 << 24))
        patched(path, "voices.npy", size=len(voices), crc=zlib.crc32(voices))
        assert os.path.getsize(path) < 4096

    def method(number):
        shard(zipfile.ZIP_STORED)
        patched(path, "voices.npy", method=number)

    def flags(bits):
        shard(zipfile.ZIP_STORED)
        patched(path, "voices.npy", flags=bits)

    cases = [
        (bomb, "compressed by zip method 12 (bzip2)"),
        (lambda: shard(zipfile.ZIP_LZMA), "compressed by zip method 14 (lzma)"),
        (lambda: method(9), "compressed by zip method 9 (deflate64)"),
        (lambda: method(99), "compressed by zip method 99 (AES)"),
        (lambda: method(7), "compressed by zip method 7 (unknown)"),
        (lambda: flags(0x01), "encrypted or patched (zip flags 0x0001)"),
        (lambda: flags(0x41), "encrypted or patched (zip flags 0x0041)"),
        (lambda: flags(0x20), "encrypted or patched (zip flags 0x0020)"),
    ]
    for write, message in cases:
        write()
        with pytest.raises(ValueError, match=re.escape(
                "not a shard of utterances: %s: voices: %s" % (path, message))):
            am_synth.load_shards(path)
    # Stored and deflated read as written.
    for number in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
        shard(number)
        assert [u[3] for u in am_synth.load_shards(path)] == ["v"]


def test_a_damaged_shard_is_refused_with_value_error(tmp_path):
    # A small shard, stored and deflated, with one bit of a byte changed
    # (each byte of the zip directory, 300 drawn of the rest) and cut short:
    # read as written (a byte the reader does not use) or refused with
    # ValueError, never another error.
    rng = np.random.default_rng(11)
    arrays = dict(frames=rng.standard_normal((1, 40)).astype(np.float32),
                  lengths=np.array([1], np.int32), label_lengths=np.array([2], np.int32),
                  labels=np.array([1, 2], np.int16), texts=np.array(["a"]),
                  voices=np.array(["v"]), cmn_type=1)
    path = str(tmp_path / "train-000.npz")
    for save in (np.savez, np.savez_compressed):
        save(path, **arrays)
        with open(path, "rb") as f:
            good = f.read()
        with zipfile.ZipFile(path) as z:
            directory = z.start_dir
        at = list(rng.choice(directory, 300, replace=False)) + list(range(directory, len(good)))
        changed = [good[:i] + bytes([good[i] ^ 1 << rng.integers(8)]) + good[i + 1:] for i in at]
        for data in changed + [good[:n] for n in range(0, len(good), 13)]:
            with open(path, "wb") as f:
                f.write(data)
            try:
                am_synth.load_shards(path)
            except ValueError as e:
                assert str(e).startswith("not a shard of utterances: " + path)
