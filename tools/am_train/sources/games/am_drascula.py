"""Voiced dialogue of the adventure game Drascula (Debian's `drascula`, the
English version) as speech with its words, for training.

The speech is one file per line, `<prefix><N>.als`: unsigned 8-bit mono
samples at 11025 Hz of which the player skips the first and the last 32
bytes. The prefix names the speaking character's text table and N the entry
in it; the hero's lines have no prefix. The words are in the engine data
file `drascula.dat` (Debian's scummvm-data): after the header and the
engine's room and animation tables come the text tables, each a 16-bit
count and then one block per language (English first), a block being two
bytes of padding and, for every entry, a 16-bit record length (the length
field included) followed by the string, its zero byte and padding. All
numbers are big-endian, the strings in the DOS code page 850. A clip whose
entry is empty or past its table's end has no text; it is still yielded,
with text None.

A table is not always one voice: the engine plays parts of Drascula's table
("D") for the hero talking to the blind man, for the blind man, for the
bartender and for the talking trunk, so the speaker comes from the entry's
range there (VOICES). Files of other prefixes are left out: the sound
effects (`s<N>.als`) and three `f<N>.als` that the engine never plays.

With --list, prints one tab-separated line per clip (clip, speaker, seconds,
text) and clips and minutes per speaker."""

import argparse
import collections
import os
import re
import struct

import numpy as np

from .am_games import Clip

GAME = "drascula"
DEFAULT_ROOT = "/usr/share/scummvm/drascula/en"
DAT_PATHS = ["drascula.dat", "/usr/share/scummvm/drascula.dat"]
RATE = 11025
# The player skips this many bytes at each end of a speech file.
EDGE = 32
DAT_VERSION = 6

# Engine tables before the texts: bytes per record of each, in file order
# (character map, item locations, walk polygon, verb bar, dialogue menu,
# frames, candles, pianist, drunk, room pre-updates, room updates, room
# actions, talk sequences).
ENGINE_TABLES = [4, 4, 4, 2, 4, 2, 4, 2, 2, 20, 20, 10, 8]
# Text tables in file order; a name is the prefix of the clips that say its
# entries, None for tables nobody says aloud.
TEXT_TABLES = ["", "D", "B", "BJ", "E", "I", "L", "P", "T", "VB", None, None, None, None,
               None]
SPEAKERS = {"": "hero", "D": "D", "B": "B", "BJ": "BJ", "E": "E", "I": "I", "L": "L",
            "P": "P", "T": "T", "VB": "VB"}
# Entries of a table said by another voice than the table's own:
# (prefix, first, last, speaker).
VOICES = [("D", 56, 67, "hero"), ("D", 68, 81, "blind"), ("D", 82, 82, "T"),
          ("D", 83, 83, "trunk")]
# Speech files whose ends the player cuts further, by (name, size):
# (bytes skipped at the start, at the end). 3.als of the English dub holds
# 6.7 s of silence before the words and 2.4 s after; the player's rule is
# for a release 64 bytes longer than Debian's, whose file has the same
# samples without them.
TRIMS = {("3", 145166 + 2 * EDGE): (73959, 26306 + 2 * EDGE), ("3", 145166): (73959, 26306)}
CLIP_NAME = re.compile(r"^([a-z]*)(\d+)\.als$", re.IGNORECASE)


class _Reader:
    """Bounds-checked big-endian reads from a byte string."""

    def __init__(self, data, what):
        self.data, self.pos, self.what = data, 0, what

    def take(self, n, field):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("%s: truncated at byte %d reading %s (%d bytes wanted, %d left)" % (
                self.what, self.pos, field, n, len(self.data) - self.pos))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u16(self, field):
        return struct.unpack(">H", self.take(2, field))[0]


def _strings(block, count, what):
    """The `count` strings of one language block of a text table."""
    out, pos = [], 2
    for i in range(count):
        if pos + 2 > len(block):
            raise ValueError("%s: entry %d of %d past the block's end" % (what, i, count))
        size = struct.unpack(">H", block[pos:pos + 2])[0]
        end = pos + size
        if size < 3 or end > len(block):
            raise ValueError("%s: entry %d has a bad length %d" % (what, i, size))
        body = block[pos + 2:end]
        zero = body.find(b"\0")
        if zero < 0:
            raise ValueError("%s: entry %d is not terminated" % (what, i))
        out.append(body[:zero])
        pos = end
    return out


def read_texts(data):
    """English text tables of drascula.dat's bytes: {prefix: [bytes, ...]}."""
    r = _Reader(data, "drascula.dat")
    if r.take(8, "magic") != b"DRASCULA":
        raise ValueError("drascula.dat: not an engine data file (no DRASCULA magic)")
    version = r.take(1, "version")[0]
    if version != DAT_VERSION:
        raise ValueError("drascula.dat: version %d, expected %d" % (version, DAT_VERSION))
    for k, size in enumerate(ENGINE_TABLES):
        r.take(size * r.u16("engine table %d count" % k), "engine table %d" % k)
    langs = r.u16("language count")
    if langs < 1:
        raise ValueError("drascula.dat: no languages")
    tables = {}
    for k, prefix in enumerate(TEXT_TABLES):
        what = "drascula.dat text table %d" % k
        count = r.u16(what + " count")
        for lang in range(langs):
            block = r.take(r.u16(what + " block length"), what + " block")
            if lang == 0 and prefix is not None:
                tables[prefix] = _strings(block, count, what)
    return tables


def plain(raw):
    """A table entry as plain text: control characters dropped, spaces
    collapsed; None for an empty entry."""
    text = raw.decode("cp850")
    text = "".join(c if c >= " " and c != "\x7f" else " " for c in text)
    text = " ".join(text.split())
    return text or None


def speaker_of(prefix, n):
    for p, first, last, who in VOICES:
        if p == prefix and first <= n <= last:
            return "%s:%s" % (GAME, who)
    return "%s:%s" % (GAME, SPEAKERS[prefix])


def decode(data, name="clip", prefix="", n=0):
    """Samples of a speech file's bytes as the player plays them: float32 in
    [-1, 1] and the rate."""
    head, tail = TRIMS.get(("%s%d" % (prefix, n), len(data)), (EDGE, EDGE))
    if len(data) < head + tail:
        raise ValueError("%s: %d bytes, too short for a speech file" % (name, len(data)))
    body = np.frombuffer(data, dtype=np.uint8)[head:len(data) - tail]
    return (body.astype(np.float32) - 128.0) / 128.0, RATE


def _find_dat(root):
    for p in DAT_PATHS:
        p = os.path.join(root, p)
        if os.path.isfile(p):
            return p
    raise ValueError("drascula.dat not found in %s nor %s" % (root, DAT_PATHS[1:]))


def _speech_files(root):
    """{(prefix, N): path} of the speech files in root."""
    found = {}
    for f in sorted(os.listdir(root)):
        m = CLIP_NAME.match(f)
        if m:
            key = (m.group(1).upper(), int(m.group(2)))
            if key in found:
                raise ValueError("%s: speech file %s%d found twice (%s, %s)" % (
                    root, key[0], key[1], found[key], f))
            found[key] = f
    return {k: os.path.join(root, f) for k, f in found.items()}


def _loader(path, prefix, n):
    def audio():
        with open(path, "rb") as f:
            return decode(f.read(), path, prefix, n)
    return audio


def clips(root=DEFAULT_ROOT, dat=None):
    """Clip records of every dialogue file in root (the game's folder of one
    language), by prefix and number. `dat`: the engine data file (default: in
    root, else scummvm's)."""
    with open(dat or _find_dat(root), "rb") as f:
        tables = read_texts(f.read())
    for (prefix, n), path in sorted(_speech_files(root).items()):
        if prefix not in tables:
            continue  # sound effects, files never played
        table = tables[prefix]
        text = plain(table[n]) if n < len(table) else None
        yield Clip(GAME, "%s:%s%d" % (GAME, prefix, n), speaker_of(prefix, n), text,
                   _loader(path, prefix, n))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default=DEFAULT_ROOT, help="the game's folder of English speech")
    ap.add_argument("--dat", help="drascula.dat (default: in the game's folder, else scummvm's)")
    ap.add_argument("--list", action="store_true", help="one line per clip, then per speaker")
    a = ap.parse_args()
    per = collections.OrderedDict()
    total = [0, 0, 0.0]
    for c in clips(a.root, a.dat):
        samples, rate = c.audio()
        seconds = len(samples) / float(rate)
        if a.list:
            print("%s\t%s\t%.2f\t%s" % (c.clip, c.speaker, seconds, c.text or ""))
        s = per.setdefault(c.speaker, [0, 0, 0.0])
        for t in (s, total):
            t[0] += 1
            t[1] += c.text is not None
            t[2] += seconds
    print("# speaker\tclips\twith text\tminutes")
    for who, s in sorted(per.items(), key=lambda kv: -kv[1][2]):
        print("# %s\t%d\t%d\t%.1f" % (who, s[0], s[1], s[2] / 60))
    print("# all\t%d\t%d\t%.1f" % (total[0], total[1], total[2] / 60))


if __name__ == "__main__":
    main()
