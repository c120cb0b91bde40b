"""Voiced dialogue of Flight of the Amazon Queen (Debian's
flight-of-the-amazon-queen, the CD version rebuilt with MP3 speech) with its
English words, for training.

The game keeps everything in one resource file, queen.1c: "QTBL", a 6-byte
version string ("CEM10"), 2 unused bytes, a compression byte (1: MP3), a
big-endian 16-bit entry count, then 21-byte entries (12-byte zero-padded
name, bundle byte, big-endian 32-bit offset and size, offsets counted from
the start of the file).

Speech is one `*.SB` entry per spoken piece: headerless mono MP3 marked
11025 Hz whose recordings really run at 11840 Hz (the game plays them at
that rate), so the decoded samples are taken as 11840 Hz.

A spoken string is cut at every `*` followed by a two-character command
(`*XY` carries 11 more characters of coordinates); each piece before a
command and the rest after the last one is a clip, named by the string's
prefix and the piece's number (1-based, one hex digit); `*GD` and `*GM` only
move the hero and still count a piece. The prefixes:
  - the hero's remarks in QUEEN2.JAS: "JOE%04d" of the reply number (1-40)
    or of 40 + the object description number;
  - the dialogue files `*.DOG`: "%2d%4xJ"/"%2d%4xP" of the file's talk key
    and the line's id, J for the hero's lines and P for the other person's;
    "SSSS" for the hero's opening line, "XXXX" for the lines said when the
    two have talked before;
  - the cutscenes `*.CUT`: the scene name padded with "_" to 5 characters
    and the 2-digit number of the scene step that says it.
Blanks in the first 8 characters become "0" and the name ends in ".SB".

Texts lose their commands and noise marks ("<gulp>", "(sigh)"); a piece
with no words left has no text. The speaker is the hero ("queen:joe"), the
dialogue file's person (its name less trailing digits, "queen:sparky"), a
cutscene's speaking object (as the dialogue person it is talked to as, else
by its name in QUEEN2.JAS), or "queen:narrator" for a cutscene's caption
spoken aloud.

Damaged or truncated data raises ValueError.

  python3 -m am_train.sources.games.am_queen --list [--root DIR]
prints one tab-separated line per clip (clip, speaker, seconds counted from
the MP3 frame headers, text) and a per-speaker summary (clips, minutes)."""

import argparse
import collections
import os
import re
import struct
import subprocess
import sys
import tempfile

import numpy as np

from .am_games import Clip

DEFAULT_ROOT = "/usr/share/scummvm/flight-of-the-amazon-queen"
RESOURCE_FILE = "queen.1c"
TRUE_RATE = 11840
HEADER_SIZE = 15
ENTRY_SIZE = 21
# Dialogue, cutscene and QUEEN.JAS resources start with a 20-byte header
# the game skips.
FILE_HEADER = 20
JOE_RESPONSES = 40
# Commands that do not end a spoken piece (they only make the hero grab).
SILENT_COMMANDS = {"GD", "GM"}
HERO = "queen:joe"
NARRATOR = "queen:narrator"

Entry = collections.namedtuple("Entry", ["name", "bundle", "offset", "size"])
# One spoken string: the voice file prefix, the speaker, the raw string.
Line = collections.namedtuple("Line", ["prefix", "speaker", "text"])


def read_table(data, file_size=None):
    """(version, compression, {NAME: Entry}) of a resource file whose first
    bytes are `data`; entries must lie within `file_size` (default
    len(data))."""
    if file_size is None:
        file_size = len(data)
    if len(data) < HEADER_SIZE or data[:4] != b"QTBL":
        raise ValueError("not a resource table (no QTBL header)")
    version = data[4:10].split(b"\0")[0].decode("latin-1")
    compression = data[12]
    (count,) = struct.unpack_from(">H", data, 13)
    end = HEADER_SIZE + count * ENTRY_SIZE
    if len(data) < end:
        raise ValueError("resource table truncated: %d entries need %d bytes, have %d"
                         % (count, end, len(data)))
    entries = {}
    for i in range(count):
        raw = data[HEADER_SIZE + i * ENTRY_SIZE:HEADER_SIZE + (i + 1) * ENTRY_SIZE]
        name = raw[:12].split(b"\0")[0].decode("latin-1").upper()
        bundle, offset, size = struct.unpack(">BII", raw[12:])
        if not name:
            raise ValueError("resource entry %d has no name" % i)
        if offset + size > file_size:
            raise ValueError("resource %s (%d bytes at %d) runs past the end of the file (%d bytes)"
                             % (name, size, offset, file_size))
        entries[name] = Entry(name, bundle, offset, size)
    return version, compression, entries


class Resources:
    """The entries of one resource file, read on demand."""

    def __init__(self, path):
        self.path = path
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            head = f.read(HEADER_SIZE)
            if len(head) >= HEADER_SIZE:
                (count,) = struct.unpack_from(">H", head, 13)
                head += f.read(count * ENTRY_SIZE)
        self.version, self.compression, self.entries = read_table(head, size)

    def read(self, name):
        e = self.entries.get(name.upper())
        if e is None:
            raise ValueError("%s: no resource %s" % (self.path, name))
        if e.bundle != 1:
            raise ValueError("%s: resource %s is in bundle %d, only 1 is supported"
                             % (self.path, name, e.bundle))
        with open(self.path, "rb") as f:
            f.seek(e.offset)
            data = f.read(e.size)
        if len(data) != e.size:
            raise ValueError("%s: resource %s truncated" % (self.path, name))
        return data


class _Reader:
    """Big-endian reads from a resource body with bounds checks."""

    def __init__(self, data, what):
        self.data = data
        self.what = what

    def i16(self, off):
        if off < 0 or off + 2 > len(self.data):
            raise ValueError("%s: truncated (16-bit value at %d of %d bytes)"
                             % (self.what, off, len(self.data)))
        return struct.unpack_from(">h", self.data, off)[0]

    def u16(self, off):
        return self.i16(off) & 0xFFFF

    def string(self, off, align=2):
        """(text, next offset) of a length-prefixed string; the next offset
        is rounded up to `align` unless the string is empty."""
        if off < 0 or off >= len(self.data):
            raise ValueError("%s: truncated (string at %d of %d bytes)"
                             % (self.what, off, len(self.data)))
        n = self.data[off]
        off += 1
        if n == 0:
            return "", off
        if off + n > len(self.data):
            raise ValueError("%s: truncated (string of %d bytes at %d)" % (self.what, n, off))
        text = self.data[off:off + n].decode("latin-1")
        return text, (off + n + align - 1) & ~(align - 1)


def pieces(sentence):
    """[(piece number, raw piece)] of a spoken string, cut as the game cuts
    it before playing each piece's voice file."""
    out = []
    index = 0
    start = 0
    i = 0
    while i < len(sentence):
        if sentence[i] != "*":
            i += 1
            continue
        segment = sentence[start:i]
        command = sentence[i + 1:i + 3]
        i += 1
        if command == "XY":
            i += 11
        i += 2
        if command not in SILENT_COMMANDS:
            out.append((index + 1, segment))
        index += 1
        start = i
    if start < len(sentence):
        out.append((index + 1, sentence[start:]))
    return out


_NOISE = re.compile(r"<[^<>]*>|\([^()]*\)")


def clean(piece):
    """A piece's words: noise marks, stray "*" and the display marks "^_"
    (a trade mark sign) and "@" (hearts) removed, blanks collapsed; None
    when no letter or digit is left."""
    text = _NOISE.sub(" ", piece)
    text = re.sub(r"[*^_@]", " ", text)
    text = " ".join(text.split())
    return text if re.search(r"[A-Za-z0-9]", text) else None


def voice_name(prefix, number):
    """The .SB resource name of piece `number` of a string with `prefix`."""
    name = "%s%x" % (prefix, number)
    name = name[:8].replace(" ", "0") + name[8:]
    return (name + ".SB").upper()


def jas_lines(jas, jas2):
    """Lines of the hero's remarks and the object names (index 1-based) from
    QUEEN.JAS and QUEEN2.JAS."""
    r = _body("QUEEN.JAS", jas)
    n_rooms, n_names, n_objects, n_desc = (r.u16(2 * k) for k in range(4))
    strings = jas2.decode("latin-1").split("\n")
    strings = [s.rstrip("\r") for s in strings]
    responses = n_desc + n_names + n_rooms + 12
    if len(strings) < responses + JOE_RESPONSES:
        raise ValueError("QUEEN2.JAS: %d lines, expected at least %d"
                         % (len(strings), responses + JOE_RESPONSES))
    lines = []
    for i in range(1, JOE_RESPONSES + 1):
        lines.append(Line("JOE%04d" % i, HERO, strings[responses + i - 1]))
    for i in range(1, n_desc + 1):
        lines.append(Line("JOE%04d" % (i + JOE_RESPONSES), HERO, strings[i - 1]))
    names = [""] + strings[n_desc:n_desc + n_names]
    objects = [(0, 0)]
    for k in range(n_objects):
        objects.append((r.i16(8 + 16 * k), r.i16(8 + 16 * k + 14)))  # name, image
    return lines, names, objects


def _body(name, data):
    if len(data) < FILE_HEADER:
        raise ValueError("%s: truncated (%d bytes, header needs %d)" % (name, len(data), FILE_HEADER))
    return _Reader(data[FILE_HEADER:], name)


def dog_lines(name, data):
    """Lines of one dialogue file."""
    r = _body(name, data)
    level_max = abs(r.i16(0))
    talk_key, j_max, p_max = r.i16(4), r.i16(6), r.i16(8)
    person1, person2 = r.u16(22), r.u16(26)
    joe = 32 + level_max * 96
    person = _dog_person(name)
    lines = []
    for off, count, side, speaker in ((joe, j_max, "J", HERO), (person1, p_max, "P", person)):
        for _ in range(count):
            ident = r.i16(off + 2)
            text, off = r.string(off + 4, 4)
            if ident > 0 and text:
                lines.append(Line("%2d%4x%s" % (talk_key, ident, side), speaker, text))
    # The opening line, and the lines said when the two have talked before;
    # "0" stands for none.
    said = []
    if r.u16(joe + 2) == 0:
        said.append(Line("%2dSSSSJ" % talk_key, HERO, r.string(joe + 4)[0]))
    text, off = r.string(person2)
    said.append(Line("%2dXXXXP" % talk_key, person, text))
    said.append(Line("%2dXXXXJ" % talk_key, HERO, r.string(off)[0]))
    lines.extend(x for x in said if x.text and not x.text.startswith("0"))
    return lines


def _object_kind(obj, anim_list, execute, from_object, objects):
    """'person', 'text', 'anim' or 'none' for a cutscene step."""
    kind = "anim"
    if obj > 0:
        if not anim_list and obj < len(objects) and objects[obj][1] in (-3, -4):
            kind = "person"
    elif obj == 0 and not anim_list:
        kind = "person"
    if from_object > 0:
        kind = "none"
    if obj in (-2, -3):
        kind = "text"
    elif obj == -4:
        kind = "display"
    if kind == "anim" and not execute:
        kind = "none"
    return kind


def cut_lines(name, data, objects):
    """(lines, talk) of one cutscene: a line's speaker is HERO, NARRATOR or
    the speaking object's number; talk is (dialogue file, object number)
    of the dialogue the scene leads into, or None.

    A step's speaker is found by walking the steps (17 values, the people
    it shows, and for an animation its frames up to a -2); the step data
    ends in a 2-byte trailer, in a few files after a stray -2. When the walk
    does not end there, speakers are None. The sentences follow the hero's
    facing on entry, one per step."""
    r = _body(name, data)
    count = abs(r.i16(2))
    game_state, sentence_off, banks = r.u16(6), r.u16(8), r.u16(10)
    stem = os.path.splitext(name)[0].upper().ljust(5, "_")[:5]
    sentences = []
    _, off = r.string(sentence_off)
    for _ in range(count):
        text, off = r.string(off)
        sentences.append(text)
    speakers = []
    off = 12
    for _ in range(count):
        v = [r.i16(off + 2 * k) for k in range(17)]
        off += 34
        obj, anim_list, execute, from_object = v[0], v[4], v[5], v[12]
        if obj == -1:
            obj = 0
        persons = r.i16(off)
        if persons < 0:
            raise ValueError("%s: negative person count" % name)
        off += 2 + 2 * persons
        kind = _object_kind(obj, anim_list, execute, from_object, objects)
        if kind == "anim":
            while r.i16(off) != -2:
                off += 20
            off += 2
        speaker = None
        if kind == "person":
            speaker = HERO if obj == 0 else obj
        elif kind == "text":
            speaker = NARRATOR
        speakers.append((kind, speaker))
    if not 2 <= game_state - off <= 4:
        speakers = [(kind, None) for kind, _ in speakers]
    lines = []
    for step, (text, (kind, speaker)) in enumerate(zip(sentences, speakers), 1):
        if kind not in ("person", "text") or text in ("", "*") or text.startswith("#"):
            continue
        lines.append(Line(stem + ("%02d" % step)[:2], speaker, text))
    off = banks + 2
    for _ in range(r.u16(banks)):
        off = r.string(off)[1]
    talk_file, off = r.string(off)
    talk = (talk_file.upper(), r.i16(off)) if talk_file.upper().endswith(".DOG") else None
    return lines, talk


def _dog_person(dog_name):
    return "queen:" + re.sub(r"\d+$", "", os.path.splitext(dog_name)[0]).lower()


def all_lines(res):
    """Every spoken string of the game with its voice prefix and speaker.

    A cutscene's speaking object is named by the person of a dialogue file
    that some cutscene opens with that object (or an object of the same
    name), else by its own name; so "Anderson" in a scene and AND1.DOG's
    person are both "queen:and"."""
    lines, names, objects = jas_lines(res.read("QUEEN.JAS"), res.read("QUEEN2.JAS"))
    for name in sorted(res.entries):
        if name.endswith(".DOG"):
            lines.extend(dog_lines(name, res.read(name)))

    def object_name(obj):
        n = abs(objects[obj][0]) if 0 < obj < len(objects) else 0
        return names[n].strip().lower().replace(" ", "-") if 0 < n < len(names) else ""

    scenes = []
    by_object, by_name = {}, {}
    for name in sorted(res.entries):
        if name.endswith(".CUT"):
            scene, talk = cut_lines(name, res.read(name), objects)
            scenes.extend(scene)
            if talk and talk[0] in res.entries:
                by_object.setdefault(talk[1], _dog_person(talk[0]))
                if object_name(talk[1]):
                    by_name.setdefault(object_name(talk[1]), _dog_person(talk[0]))
    for line in scenes:
        speaker = line.speaker
        if isinstance(speaker, int):
            n = object_name(speaker)
            speaker = by_object.get(speaker) or by_name.get(n) or ("queen:" + n if n else None)
        lines.append(line._replace(speaker=speaker))
    return lines


def piece_texts(lines):
    """{SB name: (speaker, text)} of every piece; the first string that
    names a file wins."""
    out = {}
    for line in lines:
        for number, piece in pieces(line.text):
            out.setdefault(voice_name(line.prefix, number), (line.speaker, clean(piece)))
    return out


# Layer III bit rates (kbit/s) by index: MPEG-1, and MPEG-2 and 2.5.
_MP3_KBPS = {1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
             2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
_MP3_RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def mp3_samples(data):
    """Samples per channel in MPEG layer III data, counted from its frame
    headers (no decoding); stops at the first byte that is no frame."""
    off = total = 0
    while off + 4 <= len(data):
        b1, b2 = data[off + 1], data[off + 2]
        version, layer = (b1 >> 3) & 3, (b1 >> 1) & 3
        rate_index, kbps_index = (b2 >> 2) & 3, b2 >> 4
        if (data[off] != 0xFF or (b1 & 0xE0) != 0xE0 or version == 1 or layer != 1
                or rate_index == 3 or kbps_index in (0, 15)):
            break
        rate = _MP3_RATES[version][rate_index]
        kbps = _MP3_KBPS[1 if version == 3 else 2][kbps_index]
        per_frame = 1152 if version == 3 else 576
        off += per_frame // 8 * kbps * 1000 // rate + ((b2 >> 1) & 1)
        total += per_frame
    return total


def decode_mp3(data):
    """Samples of headerless mono MP3 data as float32 in [-1, 1], not
    resampled (so at the stream's true rate, whatever rate it is marked
    with)."""
    return decode_mp3_many([data])[0]


def decode_mp3_many(datas):
    """decode_mp3 of each of `datas`, all through one ffmpeg process (its
    start costs more than a short clip's decoding)."""
    with tempfile.TemporaryDirectory() as tmp:
        command = ["ffmpeg", "-v", "error", "-nostdin"]
        for i, data in enumerate(datas):
            path = os.path.join(tmp, "%d.mp3" % i)
            with open(path, "wb") as f:
                f.write(data)
            command += ["-f", "mp3", "-i", path]
        for i in range(len(datas)):
            command += ["-map", "%d:a" % i, "-f", "s16le", "-acodec", "pcm_s16le", "-ac", "1",
                        os.path.join(tmp, "%d.raw" % i)]
        p = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           check=False)
        if p.returncode != 0:
            raise ValueError("ffmpeg could not decode: %s" %
                             p.stderr.decode(errors="replace").strip())
        return [np.fromfile(os.path.join(tmp, "%d.raw" % i), dtype="<i2").astype(np.float32) /
                32768.0 for i in range(len(datas))]


def audio_batch(batch, root=DEFAULT_ROOT):
    """(samples, rate) of each clip of `batch` (clips() records), decoded
    together."""
    res = Resources(os.path.join(root, RESOURCE_FILE))
    datas = [res.read(c.clip.split(":", 1)[1] + ".SB") for c in batch]
    return [(x, TRUE_RATE) for x in decode_mp3_many(datas)]


def clips(root=DEFAULT_ROOT):
    """Clip records of every speech entry (text None when no string names
    it), in name order."""
    res = Resources(os.path.join(root, RESOURCE_FILE))
    if res.compression != 1:
        raise ValueError("%s: compression %d, expected 1 (MP3)" % (res.path, res.compression))
    texts = piece_texts(all_lines(res))
    for name in sorted(res.entries):
        if not name.endswith(".SB"):
            continue
        speaker, text = texts.get(name, (None, None))
        if speaker is None:
            speaker = HERO if name.startswith("JOE") else "queen:unknown"

        def audio(name=name):
            return decode_mp3(res.read(name)), TRUE_RATE

        yield Clip("queen", "queen:" + name[:-3], speaker, text, audio)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--root", default=DEFAULT_ROOT, help="folder holding queen.1c")
    ap.add_argument("--list", action="store_true", help="print every clip and a summary")
    args = ap.parse_args(argv)
    if not args.list:
        ap.print_help()
        return 0
    per = collections.defaultdict(lambda: [0, 0, 0.0])
    total = [0, 0, 0.0]
    res = Resources(os.path.join(args.root, RESOURCE_FILE))
    for c in clips(args.root):
        seconds = mp3_samples(res.read(c.clip.split(":", 1)[1] + ".SB")) / TRUE_RATE
        print("%s\t%s\t%.2f\t%s" % (c.clip, c.speaker, seconds, c.text or ""))
        for acc in (per[c.speaker], total):
            acc[0] += 1
            acc[1] += c.text is not None
            acc[2] += seconds
    print("# speaker\tclips\twith text\tminutes")
    for speaker, (n, with_text, seconds) in sorted(per.items(), key=lambda kv: -kv[1][2]):
        print("# %s\t%d\t%d\t%.1f" % (speaker, n, with_text, seconds / 60))
    print("# total\t%d\t%d\t%.1f" % (total[0], total[1], total[2] / 60))
    return 0


if __name__ == "__main__":
    sys.exit(main())
