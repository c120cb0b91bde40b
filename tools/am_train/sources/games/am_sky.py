"""Voiced dialogue of Beneath a Steel Sky (Debian's beneath-a-steel-sky,
the CD version 0.0372, played by ScummVM) with its British English text and
the character who says it.

The game keeps its files in one archive, sky.dsk, indexed by sky.dnr: a
32-bit count, then 8-byte entries (16-bit file number; 24-bit offset,
shifted left by 4 when its bit 23 is set; 24 bits whose low 22 are the
size, bit 23 "stored as is", bit 22 "unpack without the header"). A file
starts with a 22-byte header whose flag word has bit 7 set when the rest is
packed with Rob Northen's method 1 (rnc1_unpack).

Speech: file 50000 + base[section] + index says text number
(section << 12) | index; the file holds the header and raw unsigned 8-bit
mono samples at 11025 Hz. Text: files 60600..60607, one per section,
Huffman-coded with the game's fixed tree (TEXT_CODES), 32 strings to a
block with a table of block sizes and per-string skip bytes.

Speaker: the game's scripts (files 60400..60406, 16-bit words of bytecode)
make a character speak by pushing its object id, the text number and an
animation number and calling one of the four speech functions; the player's
own choices in conversations are queued with another call (fnAskThis) and
said by the player (Foster). speaker_map() walks every script, evaluates
what each call receives and maps the text number to the speaking object's
name, taken from sky.cpt (ScummVM's table of the game's objects). A line
whose call is in no script reached from an object, or names its speaker
some other way, gets SPEAKER_NONE (92 of the 3,491 lines of 0.0372).

Usage: python3 -m am_train.sources.games.am_sky --list [--root DIR]
prints clip, speaker, seconds and text per clip, then clips and minutes per
speaker."""

import argparse
import collections
import os
import struct
import sys

import numpy as np

from .am_games import Clip

DEFAULT_ROOT = "/usr/share/scummvm/beneath-a-steel-sky"
GAME = "sky"
RATE = 11025
HEADER = 22
SPEECH_FIRST = 50000
SPEECH_BASE = (0, 600, 1100, 2430, 3380, 4530, 5080, 5230)
TEXT_FIRST = 60600  # British English; 60624 is the US text
SCRIPT_FIRST = 60400
SCRIPT_MODULES = 16
SPEAKER_NONE = "sky:unknown"


# ---------------------------------------------------------------- sky.dnr/dsk

class Disk:
    """sky.dnr's index over sky.dsk; load() returns a file's bytes the way
    the game reads them (unpacked, with or without its header)."""

    def __init__(self, root=DEFAULT_ROOT):
        self.root = root
        with open(os.path.join(root, "sky.dnr"), "rb") as f:
            index = f.read()
        self.entries = parse_dnr(index)
        self.dsk = os.path.join(root, "sky.dsk")
        self.dsk_size = os.path.getsize(self.dsk)

    def __contains__(self, number):
        return number in self.entries

    def raw(self, number):
        """The file's stored bytes."""
        if number not in self.entries:
            raise KeyError("sky.dnr has no file %d" % number)
        offset, size, _ = self.entries[number]
        if offset + size > self.dsk_size:
            raise ValueError("file %d lies past the end of sky.dsk" % number)
        with open(self.dsk, "rb") as f:
            f.seek(offset)
            return f.read(size)

    def load(self, number):
        _, _, flags = self.entries.get(number, (0, 0, 0))
        return unpack_file(self.raw(number), flags, number)


def parse_dnr(index):
    """{file number: (offset, size, flags)} from sky.dnr's bytes; flags are
    the top two bits of the size word (2: stored as is, 1: no header)."""
    if len(index) < 4:
        raise ValueError("sky.dnr: too short for its count")
    (count,) = struct.unpack_from("<I", index, 0)
    if count == 0 or 4 + 8 * count > len(index):
        raise ValueError("sky.dnr: %d entries do not fit %d bytes" % (count, len(index)))
    entries = {}
    for i in range(count):
        base = 4 + 8 * i
        (number,) = struct.unpack_from("<H", index, base)
        offset = int.from_bytes(index[base + 2:base + 5], "little")
        word = int.from_bytes(index[base + 5:base + 8], "little")
        if offset & 0x800000:
            offset = (offset & 0x7FFFFF) << 4
        entries.setdefault(number, (offset, word & 0x3FFFFF, word >> 22))
    return entries


def unpack_file(data, flags, number=None):
    """A file's bytes as the game loads them: packed files (header flag bit
    7, not stored as is) are unpacked, keeping the 22-byte header in front
    unless flags bit 0 (dnr bit 22) says to drop it."""
    name = "file %s" % number
    if flags & 2 or len(data) < HEADER:
        return bytes(data)
    flag, = struct.unpack_from("<H", data, 0)
    if not flag & 0x80:
        return bytes(data)
    packed = data[HEADER:]
    if packed[:4] != RNC1_MAGIC:
        return bytes(data)  # marked packed but not: the game takes it as is
    try:
        body = rnc1_unpack(packed)
    except ValueError as e:
        raise ValueError("%s: %s" % (name, e)) from None
    total = ((flag & 0xFF00) << 8) | struct.unpack_from("<H", data, 12)[0]
    if flags & 1:
        return body
    if len(body) + HEADER != total:
        raise ValueError("%s: unpacked to %d bytes, header says %d" % (name, len(body) + HEADER, total))
    return bytes(data[:HEADER]) + body


# ---------------------------------------------------------------- RNC method 1

RNC1_MAGIC = b"RNC\x01"
RNC_HEADER = 18


def _crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
        table.append(c)
    return table


_CRC_TABLE = _crc_table()


def rnc_crc(data):
    """The packer's 16-bit CRC (reflected polynomial 0xA001, start 0)."""
    crc = 0
    table = _CRC_TABLE
    for b in data:
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc


def rnc1_unpack(packed):
    """Unpacks Rob Northen's method 1: an 18-byte header ("RNC\\x01",
    big-endian unpacked and packed lengths, CRCs of both, a leeway byte and
    a block count) then blocks, each three Huffman tables (literal run
    lengths, match offsets, match lengths) and a 16-bit count of tokens.
    Bits are read from little-endian 16-bit words, low bit first; literal
    bytes sit in the stream after the last word read. Damaged input (wrong
    CRC, codes that decode to nothing, runs or matches past either end)
    raises ValueError."""
    if len(packed) < RNC_HEADER or packed[:4] != RNC1_MAGIC:
        raise ValueError("not an RNC method 1 stream")
    unpacked_len, packed_len, crc_unpacked, crc_packed = struct.unpack_from(">IIHH", packed, 4)
    blocks = packed[17]
    if RNC_HEADER + packed_len > len(packed):
        raise ValueError("RNC stream truncated: %d of %d packed bytes" % (len(packed) - RNC_HEADER, packed_len))
    src = bytes(packed[RNC_HEADER:RNC_HEADER + packed_len])
    if rnc_crc(src) != crc_packed:
        raise ValueError("RNC packed data fails its CRC")
    if blocks == 0:
        raise ValueError("RNC stream has no blocks")
    end = len(src)
    padded = src + b"\0\0\0\0"  # the bit reader may look one word past the end
    out = bytearray()
    pos = 0  # next byte of src not yet in the bit buffer
    buf = 0  # bits read from words but not consumed, low bit first
    count = 0  # number of such bits

    def bits(n):
        nonlocal pos, buf, count
        while count < n:
            if pos > end:
                raise ValueError("RNC bits run past the end of the data")
            buf |= (padded[pos] | padded[pos + 1] << 8) << count
            pos += 2
            count += 16
        value = buf & ((1 << n) - 1)
        buf >>= n
        count -= n
        return value

    def table():
        codes = bits(5)
        if not codes:
            return None
        lengths = [bits(4) for _ in range(codes)]
        entries = []
        code = 0
        for length in range(1, 17):
            for symbol, l in enumerate(lengths):
                if l != length:
                    continue
                c = code >> (16 - length)
                rev = int(format(c, "0%db" % length)[::-1], 2)
                entries.append(((1 << length) - 1, rev, symbol, length))
                code += 1 << (16 - length)
        if code > 1 << 16:
            raise ValueError("RNC Huffman table is overfull")
        return entries

    def value(entries):
        nonlocal pos, buf, count
        if entries is None:
            raise ValueError("RNC stream uses an empty Huffman table")
        peek = buf
        if count < 16:
            peek |= (padded[pos] | padded[pos + 1] << 8) << count
        for mask, code, symbol, length in entries:
            if peek & mask == code:
                break
        else:
            raise ValueError("RNC code matches no Huffman entry")
        bits(length)
        if symbol >= 2:
            symbol = (1 << (symbol - 1)) | bits(symbol - 1)
        return symbol

    bits(2)
    raw_table = pos_table = len_table = None
    for _ in range(blocks):
        raw_table = table() or raw_table
        pos_table = table() or pos_table
        len_table = table() or len_table
        tokens = bits(16)
        if tokens == 0:
            raise ValueError("RNC block with no tokens")
        for t in range(tokens, 0, -1):
            n = value(raw_table)
            if n:
                if pos + n > end or len(out) + n > unpacked_len:
                    raise ValueError("RNC literal run past the end")
                out += src[pos:pos + n]
                pos += n
            if t > 1:
                offset = value(pos_table) + 1
                n = value(len_table) + 2
                if offset > len(out) or len(out) + n > unpacked_len:
                    raise ValueError("RNC match reaches outside the output")
                start = len(out) - offset
                if offset >= n:
                    out += out[start:start + n]
                else:
                    piece = out[start:]
                    out += (piece * (n // offset + 1))[:n]
    if len(out) != unpacked_len:
        raise ValueError("RNC stream unpacked to %d bytes, header says %d" % (len(out), unpacked_len))
    if rnc_crc(out) != crc_unpacked:
        raise ValueError("RNC unpacked data fails its CRC")
    return bytes(out)
# The game's fixed Huffman code for its text (version 0.0372): bits, high bit
# first -> character code (0 ends a string). "!" has two codes.
TEXT_CODES = {
    '000': 32, '0010': 101, '0011': 97, '0111': 114, '01000': 111, '01001': 115, '01010': 116,
    '01011': 110, '01100': 46, '01101': 105, '10001': 117, '10010': 109, '10011': 65, '10111': 84,
    '100000': 0, '100001': 69, '101000': 108, '101001': 73, '101010': 100, '101011': 82,
    '101100': 78, '101101': 83, '110001': 99, '110010': 68, '110011': 103, '110111': 77,
    '1100000': 79, '1100001': 104, '1101000': 76, '1101001': 67, '1101010': 112, '1101011': 85,
    '1101100': 33, '1101101': 121, '1110001': 72, '1110010': 63, '1110011': 98, '1110101': 44,
    '1110110': 71, '1110111': 66, '11100000': 80, '11100001': 118, '11101000': 39, '11101001': 102,
    '11110001': 70, '11110010': 113, '11110011': 119, '11110101': 87, '11110110': 74,
    '11110111': 42, '111100000': 86, '111100001': 107, '111101000': 75, '111101001': 45,
    '111110000': 122, '111110001': 89, '111110010': 106, '111110011': 43, '111110101': 41,
    '111110111': 60, '1111101000': 81, '1111101001': 133, '1111101100': 90, '1111101101': 139,
    '1111110001': 138, '1111110010': 135, '1111110011': 58, '1111110101': 35, '1111110111': 145,
    '11111100000': 149, '11111100001': 126, '11111101000': 127, '11111101001': 93,
    '11111101100': 120, '11111101101': 88, '11111110001': 50, '11111110011': 49, '11111110101': 61,
    '11111110110': 134, '11111110111': 94, '111111100000': 136, '111111100001': 96,
    '111111100100': 48, '111111100101': 131, '111111101000': 47, '111111101001': 40,
    '111111110000': 51, '111111110001': 57, '111111110010': 152, '111111110011': 52,
    '111111110101': 92, '111111110110': 34, '111111110111': 144, '1111111101000': 125,
    '1111111101001': 56, '1111111110000': 38, '1111111110001': 141, '1111111110010': 53,
    '1111111110011': 54, '1111111110100': 146, '1111111110101': 143, '1111111110110': 142,
    '1111111110111': 147, '1111111111001': 128, '11111111110000': 140, '11111111110001': 55,
    '11111111110100': 129, '11111111110101': 153, '11111111110110': 36, '11111111110111': 64,
    '11111111111001': 95, '11111111111010': 62, '11111111111011': 150, '11111111111101': 9,
    '111111111110000': 91, '111111111110001': 154, '111111111111000': 130, '111111111111001': 37,
    '111111111111100': 156, '111111111111101': 151, '111111111111110': 123,
    '1111111111111110': 148, '1111111111111111': 33,
}


def section_texts(data):
    """The strings of one text section file (bytes, without the closing
    zero): a 16-bit offset of the skip bytes, a 16-bit offset of the coded
    bits, a 16-bit size per block of 32 strings (in 2-bit units), then one
    skip byte per string (its coded size in 2-bit units; with bit 7 set,
    the low 7 bits times 8), then the bits, high bit first."""
    if len(data) < 4:
        raise ValueError("text section: too short for its header")
    skip_at, bits_at = struct.unpack_from("<HH", data, 0)
    if skip_at < 4 or skip_at % 2 or bits_at < skip_at or bits_at > len(data):
        raise ValueError("text section: bad table offsets %d, %d" % (skip_at, bits_at))
    count = bits_at - skip_at
    blocks = (skip_at - 4) // 2 + 1
    if count > blocks * 32:
        raise ValueError("text section: %d strings for %d blocks" % (count, blocks))
    stream = "".join(format(b, "08b") for b in data[bits_at:])
    texts = []
    block_start = 0
    for i in range(count):
        if i % 32 == 0:
            offset = block_start
            if i // 32 < blocks - 1:
                block_start += struct.unpack_from("<H", data, 4 + 2 * (i // 32))[0]
        texts.append(_decode_string(stream, offset * 2))
        skip = data[skip_at + i]
        offset += (skip & 0x7F) << 3 if skip & 0x80 else skip
    return texts


def _decode_string(stream, at):
    out = bytearray()
    code = ""
    while True:
        if at >= len(stream):
            raise ValueError("text section: string runs past the end")
        code += stream[at]
        at += 1
        char = TEXT_CODES.get(code)
        if char is None:
            if len(code) > 16:
                raise ValueError("text section: bits match no character")
            continue
        if char == 0:
            return bytes(out)
        out.append(char)
        code = ""


# ---------------------------------------------------------------- sky.cpt

CPT_COMPACT = 1  # the type of a game object's record in sky.cpt
# word positions in an object's record
CPT_MOUSE_CLICK = 12
CPT_ACTION_SCRIPT = 17
CPT_OWN_SCRIPTS = (27, 29, 31, 33)  # base, action, get-to and extra subroutines


def parse_cpt(data):
    """{object id: (type, name, 16-bit words)} from sky.cpt: version 0, the
    number of lists and each list's length, the word counts of the packed
    records and of the names, then per record its size, type and words, and
    the names one after another (ids are list << 12 | index)."""
    def need(n):
        if pos + n > len(data):
            raise ValueError("sky.cpt: truncated")

    pos = 0
    need(4)
    version, lists = struct.unpack_from("<HH", data, 0)
    if version != 0:
        raise ValueError("sky.cpt: unknown version %d" % version)
    pos = 4
    need(2 * lists)
    lengths = struct.unpack_from("<%dH" % lists, data, pos)
    pos += 2 * lists
    need(8)
    _, src_words = struct.unpack_from("<II", data, pos)
    pos += 8
    need(2 * src_words + 4)
    src = struct.unpack_from("<%dH" % src_words, data, pos)
    pos += 2 * src_words
    (ascii_size,) = struct.unpack_from("<I", data, pos)
    pos += 4
    need(ascii_size)
    names = data[pos:pos + ascii_size].split(b"\0")
    records = {}
    at = name = 0
    for lst, length in enumerate(lengths):
        for index in range(length):
            if at >= len(src):
                raise ValueError("sky.cpt: record table truncated")
            size = src[at]
            at += 1
            if not size:
                continue
            if at + 1 + size > len(src) or name >= len(names):
                raise ValueError("sky.cpt: record table truncated")
            records[lst << 12 | index] = (src[at], names[name].decode("latin-1"), src[at + 1:at + 1 + size])
            at += 1 + size
            name += 1
    return records


# ---------------------------------------------------------------- scripts

# operand words per opcode (14, switch, has a count, count value/offset
# pairs and a default offset)
_OPERANDS = {0: 1, 1: 0, 2: 1, 3: 0, 4: 0, 5: 1, 6: 1, 7: 0, 8: 0, 9: 1, 10: 0, 11: 2, 12: 0, 13: 0,
             15: 1, 16: 1, 17: 0, 18: 1, 19: 0, 20: 0}
OP_PUSH_VAR, OP_PUSH_NUMBER, OP_POP_VAR, OP_PLUS, OP_MINUS, OP_CALL, OP_SWITCH = 0, 2, 6, 8, 7, 11, 14
# the engine functions (call operand / 4) that matter here
FN_START_SUB, FN_THEY_START_SUB, FN_ASSIGN_BASE = 7, 8, 9
FN_SET_ALTERNATE, FN_ALT_SET_ALTERNATE = 24, 25
FN_SPEAK = (35, 36, 37, 38)  # fnSpeakMe, fnSpeakMeDir, fnSpeakWait, fnSpeakWaitDir
FN_ASK_THIS = 70  # queues a line for the player to choose and say
# script variables (word index)
VAR_CUR_ID, VAR_CLICK_ID, VAR_PLAYER_ID, VAR_ID_TALKING = 12, 20, 21, 120
FOSTER = 3  # the player's object
# Script numbers the game program (not its data files) puts into script
# variables before the first script runs: first variable -> values.
INITIAL_SCRIPT_VARS = {
    352: (4265, 4258, 4257, 4267, 35, 4182, 4183, 4211, 4213, 44, 8457, 8300, 8461, 8462, 8458, 118,
          8460, 8453, 8454, 8456, 8416, 8417, 8337, 8338, 8463, 47, 48, 49, 50, 12601, 12530, 12531,
          12532, 12602, 12603, 12604, 12471, 12472, 12477, 12605, 8464, 12606, 12500, 12607, 12542,
          8313, 12587, 12588, 93, 8246, 8346, 8347, 8358, 8311, 12586, 8312, 91, 0, 0, 56, 57, 92, 59),
    505: (24585, 24669, 24673, 24674, 24671, 24672, 24591),
    656: (9, 6, 5, 2, 36, 4, 38),
    663: (20481, 20482, 20487, 20489, 20781, 20483, 20787, 20578, 20579, 20853, 20484, 75, 70, 71),
    721: (16385, 16408, 16397, 16386, 16387, 16413, 16405, 16388, 64, 65, 66, 16412, 16398, 16396,
          16392, 16389, 67, 68, 16390, 69, 16683),
}


def disassemble(module, data):
    """{script number: [(op, operands), ...]} of one script module: a table
    of 16-bit word offsets (entry 0: the table's own length), then the
    scripts' bytecode one after another."""
    if len(data) < 2 or len(data) % 2:
        raise ValueError("script module %d: odd size %d" % (module, len(data)))
    words = struct.unpack("<%dH" % (len(data) // 2), data)
    table = words[0]
    if not 1 <= table <= len(words):
        raise ValueError("script module %d: bad table length %d" % (module, table))
    starts = {}
    for index in range(1, table):
        if table <= words[index] < len(words):
            starts.setdefault(words[index], []).append(module << 12 | index)
    bounds = sorted(starts) + [len(words)]
    scripts = {}
    for start, end in zip(bounds, bounds[1:]):
        code = []
        at = start
        while at < end:
            op = words[at]
            at += 1
            if op == OP_SWITCH:
                if at >= end:
                    raise ValueError("script module %d: switch cut off at word %d" % (module, at))
                n = 2 * words[at] + 2
            elif op in _OPERANDS:
                n = _OPERANDS[op]
            else:
                raise ValueError("script module %d: unknown opcode %d at word %d" % (module, op, at - 1))
            if at + n > end:
                raise ValueError("script module %d: operands cut off at word %d" % (module, at))
            code.append((op, words[at:at + n], at - 1))
            at += n
        for number in starts[start]:
            scripts[number] = code
    return scripts


def _events(code):
    """Walks one script with a stack of symbolic values (("n", number),
    ("v", variable), None for anything else) and yields
    (partner, function, arguments) per engine call and ("set", variable,
    value) per variable assignment; partner is the object id of the
    enclosing case of a switch on the clicked object, or None."""
    stack = []
    cases = []  # (word position, object id) of switches on the clicked object
    partner = None
    for op, args, at in code:
        for start, obj in cases:
            if at == start:
                partner = obj
        if op == OP_PUSH_NUMBER:
            stack.append(("n", args[0]))
        elif op == OP_PUSH_VAR:
            stack.append(("v", args[0] // 4))
        elif op == 15:
            stack.append(None)
        elif op in (OP_PLUS, OP_MINUS, 1, 3, 4, 10, 12, 17):
            b = stack.pop() if stack else None
            a = stack.pop() if stack else None
            value = None
            if a and b and a[0] == "n" and b[0] == "n":
                value = ("n", (a[1] + b[1] if op == OP_PLUS else a[1] - b[1]) & 0xFFFF) \
                    if op in (OP_PLUS, OP_MINUS) else None
            stack.append(value)
        elif op in (5, 16, 18):
            if stack:
                stack.pop()
        elif op == OP_POP_VAR:
            yield ("set", args[0] // 4, stack.pop() if stack else None)
        elif op == OP_SWITCH:
            subject = stack.pop() if stack else None
            count = args[0]
            if subject in (("v", VAR_CLICK_ID), ("v", VAR_ID_TALKING)):
                here = at + 2  # word of the first case value
                cases = [(here + 2 * i + 1 + args[2 + 2 * i] // 2, args[1 + 2 * i]) for i in range(count)]
                default = here + 2 * count + args[1 + 2 * count] // 2
                cases.append((default, None))
        elif op == OP_CALL:
            n = args[0]
            values = [stack.pop() if stack else None for _ in range(n)][::-1]
            yield (partner, args[1] // 4, values)
        elif op in (13, 19, 20):
            stack = []


def speaker_map(scripts, objects):
    """{text number: speaking object id} from the scripts ({number: code},
    disassemble) and sky.cpt's objects (parse_cpt).

    A script runs on an object (its "current id") and may talk with another
    (the variable id_talking, which the game sets to the clicked object).
    Roots: an object's own subroutines run on it; its action script runs on
    the player, talking with it. Edges: fnStartSub and fnSetAlternate keep
    the object (fnSetAlternate inside a switch on the clicked object talks
    with that case's object), fnTheyStartSub, fnAltSetAlternate and
    fnAssignBase move to the object named; a script number held in a
    variable stands for every number the scripts assign to it. A speech
    call names its speaker by number or by current id, id_talking or the
    player; lines queued with fnAskThis are the player's."""
    events = {number: list(_events(code)) for number, code in scripts.items()}
    assigned = collections.defaultdict(set)
    for first, values in INITIAL_SCRIPT_VARS.items():
        for i, value in enumerate(values):
            if value:
                assigned[first + i].add(value)
    for evs in events.values():
        for ev in evs:
            if ev[0] == "set" and ev[2] and ev[2][0] == "n":
                assigned[ev[1]].add(ev[2][1])

    def numbers(value):
        if value is None:
            return set()
        return {value[1]} if value[0] == "n" else set(assigned.get(value[1], ()))

    contexts = collections.defaultdict(set)  # script -> {(current id, talking to)}
    work = []

    def reach(script, context):
        script &= 0xFFFF
        if script in scripts and context not in contexts[script] and len(contexts[script]) < 64:
            contexts[script].add(context)
            work.append((script, context))

    for oid, (kind, _, words) in objects.items():
        if kind != CPT_COMPACT:
            continue
        for field in CPT_OWN_SCRIPTS:
            if field < len(words) and words[field]:
                reach(words[field], (oid, None))
        if CPT_ACTION_SCRIPT < len(words) and words[CPT_ACTION_SCRIPT]:
            reach(words[CPT_ACTION_SCRIPT], (FOSTER, oid))
    while work:
        script, (cur, talk) = work.pop()
        for ev in events[script]:
            if ev[0] == "set":
                if ev[1] == VAR_ID_TALKING and ev[2] and ev[2][0] == "n":
                    talk = ev[2][1]
                continue
            partner, fn, args = ev
            if fn in (FN_START_SUB, FN_SET_ALTERNATE) and args:
                for target in numbers(args[0]):
                    reach(target, (cur, partner or talk) if fn == FN_SET_ALTERNATE else (cur, talk))
            elif fn in (FN_THEY_START_SUB, FN_ALT_SET_ALTERNATE, FN_ASSIGN_BASE) and len(args) >= 2:
                who = args[0]
                ids = {cur} if who == ("v", VAR_CUR_ID) else numbers(who)
                for obj in ids:
                    for target in numbers(args[1]):
                        reach(target, (obj, talk))

    votes = collections.defaultdict(collections.Counter)
    for script, evs in events.items():
        ctx = contexts.get(script) or {(None, None)}
        talk_set = None
        for ev in evs:
            if ev[0] == "set":
                if ev[1] == VAR_ID_TALKING:
                    talk_set = ev[2][1] if ev[2] and ev[2][0] == "n" else None
                continue
            partner, fn, args = ev
            if fn == FN_ASK_THIS and args and args[0] and args[0][0] == "n":
                votes[args[0][1]][FOSTER] += 1
                continue
            if fn not in FN_SPEAK or len(args) < 2 or not args[1] or args[1][0] != "n":
                continue
            who = args[0]
            if who is None:
                continue
            if who[0] == "n":
                ids = [who[1]]
            elif who[1] == VAR_PLAYER_ID:
                ids = [FOSTER]
            elif who[1] == VAR_CUR_ID:
                ids = [c for c, _ in ctx]
            elif who[1] in (VAR_ID_TALKING, VAR_CLICK_ID):
                ids = [talk_set] if talk_set else [partner] if partner else [t for _, t in ctx]
            else:
                ids = []
            for obj in ids:
                if obj is not None:
                    votes[args[1][1]][obj] += 1
    return {text: counter.most_common(1)[0][0] for text, counter in votes.items()}


# ---------------------------------------------------------------- clips

def speaker_name(obj, objects):
    """A stable speaker id from an object's name in sky.cpt, without the
    screen prefix the game gives a character's copy on one screen
    ("sc42_jobsworth" is "jobsworth")."""
    if obj is None:
        return SPEAKER_NONE
    record = objects.get(obj)
    if not record or not record[1]:
        return "sky:object%d" % obj
    name = record[1].lower()
    parts = name.split("_", 1)
    if len(parts) == 2 and parts[0].startswith("sc") and parts[0][2:].isdigit():
        name = parts[1]
    return "sky:" + name


def clean_text(raw):
    """The words of a line as plain text: lower case (the game's capitals
    only mark stress), its opening quote mark (`) as an apostrophe; None
    when nothing is left."""
    text = raw.decode("latin-1").replace("`", "'").lower().strip()
    return text or None


def _speech_seconds(raw):
    """Length of a speech file in seconds, read from its headers."""
    if len(raw) >= HEADER + RNC_HEADER and raw[HEADER:HEADER + 4] == RNC1_MAGIC:
        return struct.unpack_from(">I", raw, HEADER + 4)[0] / RATE
    return max(len(raw) - HEADER, 0) / RATE


def speech_samples(data):
    """Float samples in [-1, 1) of a loaded speech file (header, then
    unsigned 8-bit samples)."""
    if len(data) < HEADER:
        raise ValueError("speech file shorter than its header")
    return (np.frombuffer(data, dtype=np.uint8, offset=HEADER).astype(np.float32) - 128.0) / 128.0


def clips(root=DEFAULT_ROOT):
    """Yields a Clip per spoken line, in text number order. The clip id is
    "sky:S/NNNN" (section, index); sky.cpt may be missing (then the
    speakers are all SPEAKER_NONE)."""
    disk = Disk(root)
    objects = {}
    cpt = os.path.join(root, "sky.cpt")
    if os.path.exists(cpt):
        with open(cpt, "rb") as f:
            objects = parse_cpt(f.read())
    scripts = {}
    for module in range(SCRIPT_MODULES):
        if SCRIPT_FIRST + module in disk:
            scripts.update(disassemble(module, disk.load(SCRIPT_FIRST + module)))
    speakers = speaker_map(scripts, objects) if objects else {}
    for section, base in enumerate(SPEECH_BASE):
        if TEXT_FIRST + section not in disk:
            continue
        texts = section_texts(disk.load(TEXT_FIRST + section))
        for index, raw in enumerate(texts):
            number = SPEECH_FIRST + base + index
            if number not in disk:
                continue
            text_number = section << 12 | index
            yield Clip(game=GAME, clip="sky:%d/%04d" % (section, index),
                       speaker=speaker_name(speakers.get(text_number), objects),
                       text=clean_text(raw), audio=_loader(disk, number))


def _loader(disk, number):
    def audio():
        return speech_samples(disk.load(number)), RATE
    audio.seconds = lambda: _speech_seconds(disk.raw(number))
    return audio


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--list", action="store_true", help="print every clip and a summary per speaker")
    ap.add_argument("--root", default=DEFAULT_ROOT, help="folder of sky.dnr, sky.dsk and sky.cpt")
    args = ap.parse_args(argv)
    if not args.list:
        ap.print_help()
        return 2
    per_speaker = collections.defaultdict(lambda: [0, 0.0])
    count = with_text = 0
    seconds_all = 0.0
    for clip in clips(args.root):
        seconds = clip.audio.seconds()
        print("%s\t%s\t%.2f\t%s" % (clip.clip, clip.speaker, seconds, clip.text or ""))
        per_speaker[clip.speaker][0] += 1
        per_speaker[clip.speaker][1] += seconds
        count += 1
        with_text += clip.text is not None
        seconds_all += seconds
    print("# speaker\tclips\tminutes")
    for speaker, (n, seconds) in sorted(per_speaker.items(), key=lambda kv: -kv[1][1]):
        print("# %s\t%d\t%.1f" % (speaker, n, seconds / 60))
    print("# %d clips, %d with text, %d speakers, %.1f minutes"
          % (count, with_text, len(per_speaker), seconds_all / 60))
    return 0


if __name__ == "__main__":
    sys.exit(main())
