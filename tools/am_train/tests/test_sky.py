"""Beneath a Steel Sky reader: a small game folder written here (an RNC
method-1 packer, Huffman-coded text, a script and an object table), read
back through am_sky."""

import struct

import numpy as np
import pytest

from am_train.sources.games import am_sky


def crc16(data):
    """CRC-16 with the reflected polynomial 0xA001, bit by bit."""
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


class BitWriter:
    """Bits low first into 16-bit little-endian words; a word's place is
    taken when its first bit is written, and literal bytes go after it,
    which is how the unpacker reads them."""

    def __init__(self):
        self.out = bytearray()
        self.word_at = None
        self.used = 16

    def bit(self, b):
        if self.used == 16:
            self.word_at = len(self.out)
            self.out += b"\0\0"
            self.used = 0
        if b:
            word = struct.unpack_from("<H", self.out, self.word_at)[0] | 1 << self.used
            struct.pack_into("<H", self.out, self.word_at, word)
        self.used += 1

    def bits(self, value, n):
        for i in range(n):
            self.bit(value >> i & 1)

    def table(self):
        # 16 symbols of 4 bits: symbol s has the canonical code s
        self.bits(16, 5)
        for _ in range(16):
            self.bits(4, 4)

    def value(self, v):
        symbol = v.bit_length()
        for i in range(3, -1, -1):  # the code's high bit comes first
            self.bit(symbol >> i & 1)
        if symbol >= 2:
            self.bits(v - (1 << (symbol - 1)), symbol - 1)


def rnc1_pack(blocks):
    """blocks: lists of (literal bytes, (offset, length) or None); the last
    token of a block has no match. Returns the stream and its output."""
    w = BitWriter()
    expect = bytearray()
    w.bits(0, 2)
    for tokens in blocks:
        w.table()
        w.table()
        w.table()
        w.bits(len(tokens), 16)
        for literal, match in tokens:
            w.value(len(literal))
            w.out += literal
            expect += literal
            if match:
                offset, length = match
                w.value(offset - 1)
                w.value(length - 2)
                for _ in range(length):
                    expect.append(expect[-offset])
    body = bytes(w.out)
    header = b"RNC\x01" + struct.pack(">IIHH", len(expect), len(body), crc16(expect), crc16(body))
    return header + bytes([0, len(blocks)]) + body, bytes(expect)


BLOCKS = [
    [(b"abcdefg", (3, 5)), (b"", (1, 40)), (b"xyz\x00\xff", None)],
    [(bytes(range(200)), (200, 2)), (b"q", None)],
]


def test_rnc1_unpacks_literals_and_matches_with_their_crcs():
    packed, expect = rnc1_pack(BLOCKS)
    assert am_sky.rnc_crc(expect) == crc16(expect)
    assert am_sky.rnc1_unpack(packed) == expect


@pytest.mark.parametrize("damage", ["truncated", "packed byte", "unpacked crc", "no blocks", "magic"])
def test_rnc1_refuses_damaged_streams(damage):
    packed, _ = rnc1_pack(BLOCKS)
    packed = bytearray(packed)
    if damage == "truncated":
        packed = packed[:-3]
    elif damage == "packed byte":
        packed[30] ^= 0x10
    elif damage == "unpacked crc":
        packed[12] ^= 1
    elif damage == "no blocks":
        packed[17] = 0
    else:
        packed[3] = 2
    with pytest.raises(ValueError):
        am_sky.rnc1_unpack(bytes(packed))


def encode_section(strings):
    """A text section file coded with the game's fixed tree, as the game
    lays it out: offsets, block sizes, skip bytes, then the bits."""
    code_of = {}
    for code, char in sorted(am_sky.TEXT_CODES.items(), key=lambda kv: len(kv[0])):
        code_of.setdefault(char, code)
    coded = []
    for s in strings:
        bits = "".join(code_of[c] for c in s + b"\0")
        coded.append(bits + "0" * (len(bits) % 2))
    blocks = (len(strings) + 31) // 32
    sizes = [sum(len(c) // 2 for c in coded[32 * b:32 * b + 32]) for b in range(blocks - 1)]
    skips = bytes(len(c) // 2 for c in coded)
    assert max(skips) < 128
    skip_at = 4 + 2 * (blocks - 1)
    stream = "".join(coded)
    stream += "0" * (-len(stream) % 8)
    data = struct.pack("<HH", skip_at, skip_at + len(strings))
    data += struct.pack("<%dH" % len(sizes), *sizes) + skips
    return data + bytes(int(stream[i:i + 8], 2) for i in range(0, len(stream), 8))


def test_text_section_round_trip_over_two_blocks():
    strings = [b"Line %d, `QUOTED' and LOUD!" % i for i in range(40)] + [b""]
    assert am_sky.section_texts(encode_section(strings)) == strings
    assert am_sky.clean_text(strings[3]) == "line 3, 'quoted' and loud!"


def header(flag, total):
    return struct.pack("<11H", flag, 0, 0, 0, 0, 0, total & 0xFFFF, 0, 0, 0, 0)


def script_module(scripts):
    """A script module: the offset table, then each script's words."""
    table = len(scripts) + 1
    words, offsets = [], []
    for code in scripts:
        offsets.append(table + len(words))
        words += code
    return struct.pack("<%dH" % (table + len(words)), table, *offsets, *words)


def speak(who, text):
    return [0, who * 4, 2, text, 2, 0, 11, 3, 35 * 4]  # push var, push, push, call fnSpeakMe


def cpt_file(objects):
    """sky.cpt with list 0 only: objects {index: (name, words)}."""
    length = max(objects) + 1
    src, names = [], b""
    for i in range(length):
        if i in objects:
            name, words = objects[i]
            src += [len(words), am_sky.CPT_COMPACT] + list(words)
            names += name + b"\0"
        else:
            src.append(0)
    return (struct.pack("<HHHII", 0, 1, length, 0, len(src)) + struct.pack("<%dH" % len(src), *src)
            + struct.pack("<I", len(names)) + names)


def write_game(folder, samples):
    packed, _ = rnc1_pack([[(samples, None)]])
    speech = header(0x80, len(samples) + 22) + packed  # header kept before the samples
    lines = [b"?", b"I'm FOSTER.", b"Halt! Who GOES there?", b"Nobody says this."]
    text = encode_section(lines)
    module = script_module([speak(am_sky.VAR_CUR_ID, 1 << 12 | 1) + [19],
                            speak(am_sky.VAR_ID_TALKING, 1 << 12 | 2) + [19]])
    foster, guard = [0] * 36, [0] * 29
    foster[27] = 1  # its base script: script 1
    guard[17] = 2  # its action script: script 2, said to it by the player
    cpt = cpt_file({3: (b"foster", foster), 5: (b"sc12_guard", guard)})
    files = [(60601, text, 1 << 23), (60400, module, 1 << 23)]
    files += [(50600 + i, speech, 0) for i in (1, 2, 3)]
    dsk = bytearray()
    index = struct.pack("<I", len(files))
    for number, data, flags in files:
        dsk += b"\0" * (-len(dsk) % 16)
        index += struct.pack("<H", number) + (len(dsk) >> 4 | 1 << 23).to_bytes(3, "little")
        index += (len(data) | flags).to_bytes(3, "little")
        dsk += data
    (folder / "sky.dnr").write_bytes(index)
    (folder / "sky.dsk").write_bytes(bytes(dsk))
    (folder / "sky.cpt").write_bytes(cpt)


def test_clips_pair_speech_text_and_speaker(tmp_path):
    samples = bytes([128, 255, 0, 64] * 50)
    write_game(tmp_path, samples)
    got = list(am_sky.clips(str(tmp_path)))
    assert [(c.clip, c.speaker, c.text) for c in got] == [
        ("sky:1/0001", "sky:foster", "i'm foster."),
        ("sky:1/0002", "sky:guard", "halt! who goes there?"),
        ("sky:1/0003", am_sky.SPEAKER_NONE, "nobody says this."),
    ]
    audio, rate = got[0].audio()
    assert rate == 11025 and audio.dtype == np.float32
    np.testing.assert_array_equal(audio[:4], [0.0, 127 / 128, -1.0, -0.5])
    assert len(audio) == len(samples) and got[0].audio.seconds() == len(samples) / 11025


@pytest.mark.parametrize("reader, data", [
    (am_sky.parse_dnr, struct.pack("<I", 3) + b"\0" * 20),
    (am_sky.section_texts, encode_section([b"Hello there."] * 3)[:-2]),
    (am_sky.section_texts, b"\x04\x00"),
    (lambda d: am_sky.disassemble(0, d), script_module([[2, 5, 11, 1]])),
    (lambda d: am_sky.disassemble(0, d), script_module([[99]])),
    (am_sky.parse_cpt, cpt_file({3: (b"foster", [0] * 36)})[:-30]),
])
def test_truncated_or_damaged_tables_are_refused(reader, data):
    with pytest.raises(ValueError):
        reader(data)
