"""Recorded human speech for training: the US English prompts of Debian's
asterisk-core-sounds-en-g722 (one speaker, 16 kHz G.722, decoded with
ffmpeg) with their transcripts (asterisk-core-sounds-en's
core-sounds-en.txt). A prompt is kept when every word of its transcript is
in the dictionary once its digits, symbols and letter names are spelled as
words; bracketed notes and non-speech prompts are left out. Each prompt is
written --copies times: once as recorded, the other times augmented as the
synthesised training speech is (am_synth.augment: speed, band, room, cut,
level, noise), and turned into features by the engine's front end. Writes
shards <out>/train-real-NNN.npz as am_synth does, with the voice
"real:asterisk", so training reads them with the synthesised shards.

None of these recordings is in the real-recording validation sets
(am_real_speech.py)."""

import argparse
import gzip
import os
import random
import re
import subprocess
import tempfile
from multiprocessing import Pool

from . import am_lexicon, am_synth, am_text

SOUNDS = "/usr/share/asterisk/sounds/en_US_f_Allison"
TRANSCRIPTS = "/usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz"
MAX_SECONDS = 12.0
SYMBOLS = {"#": "pound", "*": "star", "&": "and", "%": "percent", "@": "at", "+": "plus"}
ONES = "zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen " \
       "fifteen sixteen seventeen eighteen nineteen".split()
TENS = "_ _ twenty thirty forty fifty sixty seventy eighty ninety".split()


def number_words(n):
    """0 to 9999 as spoken."""
    if n < 20:
        return ONES[n]
    if n < 100:
        return TENS[n // 10] + ("" if n % 10 == 0 else " " + ONES[n % 10])
    if n < 1000:
        return ONES[n // 100] + " hundred" + ("" if n % 100 == 0 else " " + number_words(n % 100))
    return number_words(n // 1000) + " thousand" + (
        "" if n % 1000 == 0 else " " + number_words(n % 1000))


def normalise(name, text, lexicon):
    """The training text of one transcript (single capitals are letter
    names, everything else lower case), or None when it cannot be spelled
    with the dictionary's words."""
    text = re.sub(r"\[[^\]]*\]", " ", text)
    if name.startswith("letters/") and re.fullmatch(r"\s*[A-Za-z]\s*", text):
        return text.strip().upper()
    for sym, word in SYMBOLS.items():
        text = text.replace(sym, " %s " % word)
    text = re.sub(r"\b((?:[A-Za-z]\.){2,})", lambda m: " ".join(m.group(1).replace(".", "")).upper(),
                  text)
    text = re.sub(r"\d{1,4}", lambda m: " %s " % number_words(int(m.group(0))), text)
    text = text.replace("-", " ")
    words = []
    for w in re.findall(r"[A-Za-z']+", text):
        if len(w) == 1 and w.isupper() and w != "I":
            words.append(w)
            continue
        w = w.lower().strip("'")
        if not w or w not in lexicon:
            return None
        words.append(w)
    return " ".join(words) if words else None


def prompts(lexicon):
    """(audio path, training text) of every usable prompt."""
    out = []
    with gzip.open(TRANSCRIPTS, "rt", encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith(";") or ":" not in line:
                continue
            name, text = line.split(":", 1)
            name = name.strip()
            if name.startswith("silence/"):  # recorded silence, "N seconds of silence"
                continue
            path = os.path.join(SOUNDS, name + ".g722")
            words = normalise(name, text.strip(), lexicon)
            if words and os.path.exists(path):
                out.append((path, words))
    return out


def decode(path, tmp):
    wav = os.path.join(tmp, "p.wav")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "g722", "-i", path, "-ar",
                    str(am_synth.RATE), "-ac", "1", wav], check=True)
    return am_synth.read_wav(open(wav, "rb").read())


def run_job(args):
    job, items, copies, seed, tool, out_dir = args
    path = os.path.join(out_dir, "train-real-%03d.npz" % job)
    if os.path.exists(path):
        return path
    rng = random.Random(seed * 7919 + job)
    lexicon = am_lexicon.load()
    clips, texts = [], []
    with tempfile.TemporaryDirectory() as tmp:
        for audio_path, text in items:
            x, rate = decode(audio_path, tmp)
            if len(x) > MAX_SECONDS * rate:
                continue
            for c in range(copies):
                clips.append(am_synth.augment(x, rate, rng, clean=(c == 0)))
                texts.append(text)
    labels = [am_lexicon.sentence_phones(t, lexicon, am_text.LETTER_NAMES) for t in texts]
    am_synth.write_shard(path, am_synth.features(tool, clips), labels, texts,
                         ["real:asterisk"] * len(texts))
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", required=True)
    ap.add_argument("--copies", type=int, default=6)
    ap.add_argument("--per-job", type=int, default=40, help="prompts per shard")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=47)
    ap.add_argument("--features-tool", required=True)
    a = ap.parse_args()
    if not os.path.isdir(SOUNDS) or not os.path.exists(TRANSCRIPTS):
        raise SystemExit("no recorded prompts: install asterisk-core-sounds-en and "
                         "asterisk-core-sounds-en-g722")
    items = prompts(am_lexicon.load())
    random.Random(a.seed).shuffle(items)
    print("%d recorded prompts" % len(items), flush=True)
    os.makedirs(a.out, exist_ok=True)
    work = [(j, items[j * a.per_job:(j + 1) * a.per_job], a.copies, a.seed, a.features_tool, a.out)
            for j in range((len(items) + a.per_job - 1) // a.per_job)]
    with Pool(a.jobs) as pool:
        for n, path in enumerate(pool.imap_unordered(run_job, work), 1):
            print("%s (%d/%d)" % (path, n, len(work)), flush=True)


if __name__ == "__main__":
    main()
