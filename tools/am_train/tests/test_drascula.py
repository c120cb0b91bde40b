"""Drascula's dialogue: text tables and speech files written here the way the
game's tools write them, read back as clips."""

import struct

import numpy as np
import pytest

from am_train.sources.games import am_drascula


def be16(n):
    return struct.pack(">H", n)


def text_table(langs):
    """A text table: count, then per language a block of two padding bytes
    and records of a length (itself included), the string, its zero byte and
    padding to four bytes."""
    out = be16(len(langs[0]))
    for strings in langs:
        block = b"\0\0"
        for s in strings:
            body = s.encode("latin-1") + b"\0"
            body += b"\0" * (4 - (len(body) + 2) % 4)
            block += be16(len(body) + 2) + body
        out += be16(len(block)) + block
    return out


def write_dat(path, hero, drascula):
    data = b"DRASCULA" + bytes([6])
    # Engine tables: the character map with one entry, the others empty.
    data += be16(1) + b"a" + be16(1) + b"\0" + be16(0) * 12
    data += be16(2)  # languages
    data += text_table([hero, ["X" + s for s in hero]])
    data += text_table([drascula, ["Y" + s for s in drascula]])
    for _ in range(13):
        data += text_table([[], []])
    path.write_bytes(data)
    return data


def write_als(path, samples):
    path.write_bytes(bytes([7] * 32) + bytes(samples) + bytes([9] * 32))


@pytest.fixture
def game(tmp_path):
    hero = ["", "HELLO THERE, DOOR", "", "I CAN'T\r\n  REACH, TOUP\x90"]
    drascula = ["", "HEY IGOR!"] + [""] * 56 + ["YOU LOOK BLIND"]
    data = write_dat(tmp_path / "drascula.dat", hero, drascula)
    write_als(tmp_path / "1.ALS", [0, 128, 255, 64])
    write_als(tmp_path / "2.als", [128] * 10)
    write_als(tmp_path / "3.als", [100])
    write_als(tmp_path / "d1.als", [128, 129])
    write_als(tmp_path / "D58.ALS", [1, 2, 3])
    write_als(tmp_path / "s4.als", [128])  # a sound effect
    return tmp_path, data


def test_clips_round_trip(game):
    root, _ = game
    got = {c.clip: c for c in am_drascula.clips(str(root))}
    assert {k: (c.speaker, c.text) for k, c in got.items()} == {
        "drascula:1": ("drascula:hero", "HELLO THERE, DOOR"),
        "drascula:2": ("drascula:hero", None),
        # The game's DOS code page.
        "drascula:3": ("drascula:hero", "I CAN'T REACH, TOUP\u00c9"),
        "drascula:D1": ("drascula:D", "HEY IGOR!"),
        # Drascula's table, said by the hero to the blind man.
        "drascula:D58": ("drascula:hero", "YOU LOOK BLIND"),
    }
    samples, rate = got["drascula:1"].audio()
    assert rate == 11025 and samples.dtype == np.float32
    assert samples.tolist() == [-1.0, 0.0, 127 / 128, -0.5]
    assert len(got["drascula:2"].audio()[0]) == 10


def test_damaged_files_refused(game):
    root, data = game
    # Every truncation of the data file, and a record length past its block.
    for n in range(len(data)):
        with pytest.raises(ValueError):
            am_drascula.read_texts(data[:n])
    at = data.index(b"HELLO")
    with pytest.raises(ValueError, match="bad length"):
        am_drascula.read_texts(data[:at - 2] + be16(200) + data[at:])
    (root / "4.als").write_bytes(bytes(40))
    short = {c.clip: c for c in am_drascula.clips(str(root))}["drascula:4"]
    with pytest.raises(ValueError, match="too short"):
        short.audio()
