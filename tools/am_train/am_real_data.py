"""Recorded human speech for training: the US English prompts of Debian's
asterisk-core-sounds-en-g722 (one speaker, 16 kHz G.722, decoded with
ffmpeg) with their transcripts (asterisk-core-sounds-en's
core-sounds-en.txt). A prompt is kept when every word of its transcript is
in the dictionary once its digits, symbols and letter names are spelled as
words; bracketed notes and non-speech prompts are left out. Each prompt is
written --copies times: once as recorded, the other times augmented as the
synthesised training speech is (am_synth.augment: speed, band, room, cut,
level, noise, babble of the shard's other prompts, radio channel), and
turned into features by the engine's front end. Writes
shards <out>/train-real-NNN.npz as am_synth does, with the voice
"real:asterisk", so training reads them with the synthesised shards.

With --language es, fr, it or ru: the one speaker of
asterisk-core-sounds-XX-g722 instead (Mexican Spanish, Canadian French,
Italian, Russian), each transcript spelled by espeak-ng in its language and
its phones mapped onto the English ones (am_ipa); notes in brackets,
parentheses or angle brackets are left out, and so are prompts whose
transcript lost letters (a "?" inside the text), whose name is listed with
two transcripts, or with a phone outside am_ipa's table. Shards
<out>/train-real-XX-NNN.npz, voice "real:asterisk-XX". With
--shared-phones, labelled with am_ipa's shared phone set instead: unit
am_lexicon.OUTPUTS + i for SHARED_UNITS[i], outputs after the CTC blank that
only these speakers train (am_train --extra-outputs).

With --source kajongg: the four English voices of Debian's kajongg
(/usr/share/kajongg/voices: two women, two men, each saying the game's tile
names and calls, Ogg Vorbis). The package has no transcript: each clip says
its tile or call (kajongg_text, by the file's name); clips whose words a
recogniser did not confirm, choosing among all those texts, are left out
(KAJONGG_UNCONFIRMED), and so is every "db" clip (its words are not known).
Shards <out>/train-real-kajongg-NNN.npz, voice "real:kajongg".

None of these recordings is in the real-recording validation sets
(am_real_speech.py)."""

import argparse
import gzip
import os
import random
import re
import subprocess
import tempfile
from collections import Counter
from multiprocessing import Pool

from . import am_ipa, am_lexicon, am_synth, am_text

SOUNDS = "/usr/share/asterisk/sounds"
TRANSCRIPTS = "/usr/share/doc/asterisk-core-sounds-{0}/core-sounds-{0}.txt.gz"
# language -> (its speaker's prompt folder, the espeak-ng voice that spells
# its transcripts); English is spelled with the dictionary.
LANGUAGES = {"en": ("en_US_f_Allison", None), "es": ("es_MX_f_Allison", "es-419"),
             "fr": ("fr_CA_f_June", "fr-fr"), "it": ("it_IT_m_Carlo", "it"),
             "ru": ("ru_RU_f_IvrvoiceRU", "ru")}
MAX_SECONDS = 12.0
KAJONGG = "/usr/share/kajongg/voices"
KAJONGG_SPEAKERS = ["female1", "female2", "male1", "male2"]
KAJONGG_SUITS = {"b": "bamboo", "c": "character", "s": "circle"}
KAJONGG_CALLS = {"we": "east", "wn": "north", "ws": "south", "ww": "west", "dg": "green dragon",
                 "dr": "red dragon", "chow": "chow", "pung": "pung", "kong": "kong",
                 "mahjongg": "mah jong", "originalcall": "original call",
                 "violatesoriginalcall": "violates original call",
                 "dangerousgame": "dangerous game", "nochoice": "no choice"}
# Checked once with PocketSphinx forced to choose among every text above:
# these clips came out as another text (female2's "s" clips as bamboo, for
# instance), so what they say is not certain.
KAJONGG_UNCONFIRMED = {"female1": {"b6"},
                       "female2": {"b4", "c4", "c6", "c8", "pung", "s1", "s2", "s4", "s7", "s9"},
                       "male1": {"c5", "dr", "originalcall"},
                       "male2": {"b9", "c9", "kong", "violatesoriginalcall"}}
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


def transcripts(lang):
    """(prompt name, recording, transcript) of every prompt of `lang`'s
    speaker that has a recording, in the order of the transcript file, and
    how many were left out for each reason. A name is matched to its
    recording regardless of case; recorded silences are not counted."""
    root = os.path.join(SOUNDS, LANGUAGES[lang][0])
    recordings = {}
    for folder, _, files in os.walk(root):
        for f in files:
            if f.endswith(".g722"):
                path = os.path.join(folder, f)
                recordings[os.path.relpath(path, root)[:-5].lower()] = path
    listed = []
    with gzip.open(TRANSCRIPTS.format(lang), "rt", encoding="utf-8-sig", errors="replace") as f:
        for line in f:
            if line.startswith(";") or ":" not in line:
                continue
            name, text = line.split(":", 1)
            name = name.strip()
            if name.startswith("silence/"):  # recorded silence, "N seconds of silence"
                continue
            listed.append((name, text.strip()))
    texts = {}
    for name, text in listed:
        texts.setdefault(name, set()).add(text)
    out, dropped = [], Counter()
    for name, text in listed:
        if len(texts[name]) > 1:
            dropped["listed with two transcripts"] += 1
        elif name.lower() not in recordings:
            dropped["no recording"] += 1
        else:
            out.append((name, recordings[name.lower()], text))
    return out, dropped


def prompts(lexicon):
    """(audio path, training text) of every usable English prompt."""
    out = []
    for name, path, text in transcripts("en")[0]:
        words = normalise(name, text, lexicon)
        if words:
            out.append((path, words))
    return out


def clean_text(text):
    """A transcript of another language without its notes ("[beep]",
    "(enfatico)", "<beep>"), or None when nothing is left to say or a "?"
    stands inside the text (the Italian file lost its accented letters to
    it: "non pu? essere")."""
    text = re.sub(r"\[[^\]]*\]|\([^)]*\)|<[^>]*>", " ", text)
    text = " ".join(text.split())
    if not re.search(r"\w", text) or re.search(r"\?\s*\w", text):
        return None
    return text


def phone_prompts(lang, shared=False):
    """(audio path, training text, output units) of every usable prompt of
    `lang` (not English), and what was left out: how many prompts for each
    reason, and how often each phone outside am_ipa's table was met. With
    `shared`, the units of am_ipa's shared phone set, after the blank."""
    listed, dropped = transcripts(lang)
    unmapped = Counter()
    if shared:
        unit = lambda p: am_lexicon.OUTPUTS + am_ipa.SHARED_INDEX[p]
    else:
        unit = am_lexicon.PHONE_INDEX.__getitem__
    texts = [(path, clean_text(text)) for _, path, text in listed]
    dropped["notes only or lost letters"] = sum(t is None for _, t in texts)
    texts = [(path, t) for path, t in texts if t]
    items = []
    for (path, text), ipa in zip(texts, am_ipa.espeak_ipa([t for _, t in texts],
                                                         LANGUAGES[lang][1])):
        phones, missing = am_ipa.to_phones(ipa, lang, shared)
        unmapped.update(missing)
        if missing or not phones:
            dropped["phones outside the table" if missing else "no phones"] += 1
        else:
            items.append((path, text, [unit(p) for p in phones]))
    return items, dropped, unmapped


def kajongg_text(stem):
    """What kajongg's clip `stem` ("b3", "we", "mahjongg") says, or None."""
    if re.fullmatch(r"[bcs][1-9]", stem):
        return KAJONGG_SUITS[stem[0]] + " " + ONES[int(stem[1])]
    return KAJONGG_CALLS.get(stem)


def kajongg_prompts(lexicon, root=KAJONGG):
    """(audio path, training text) of every kajongg clip kept, and how many
    were left out for each reason."""
    out, dropped = [], Counter()
    for speaker in KAJONGG_SPEAKERS:
        folder = os.path.join(root, speaker)
        for f in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            stem, ext = os.path.splitext(f)
            if ext != ".ogg":
                continue
            text = kajongg_text(stem)
            if text is None:
                dropped["words not known"] += 1
            elif stem in KAJONGG_UNCONFIRMED[speaker]:
                dropped["not confirmed"] += 1
            elif any(w not in lexicon for w in text.split()):
                dropped["not in the dictionary"] += 1
            else:
                out.append((os.path.join(folder, f), text))
    return out, dropped


def decode(path, tmp):
    wav = os.path.join(tmp, "p.wav")
    fmt = [] if path.endswith(".ogg") else ["-f", "g722"]
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y"] + fmt + ["-i", path, "-ar",
                    str(am_synth.RATE), "-ac", "1", wav], check=True)
    return am_synth.read_wav(open(wav, "rb").read())


def run_job(args):
    job, items, copies, seed, tool, out_dir, lang = args
    # lang: a language of the asterisk prompts, or "kajongg".
    tag = "" if lang == "en" else "-" + lang
    path = os.path.join(out_dir, "train-real%s-%03d.npz" % (tag, job))
    if os.path.exists(path):
        return path
    rng = random.Random(seed * 7919 + job + 1000 * (list(LANGUAGES) + ["kajongg"]).index(lang))
    with tempfile.TemporaryDirectory() as tmp:
        recorded = [(decode(audio_path, tmp), text, units) for audio_path, text, units in items]
    recorded = [((x, rate), text, units) for (x, rate), text, units in recorded
                if len(x) <= MAX_SECONDS * rate]
    # Babble: the shard's other prompts (the same speaker).
    pool = am_synth.babble_pool([audio for audio, _, _ in recorded])
    said = [text for _, text, _ in recorded]
    clips, texts, labels = [], [], []
    for i, ((x, rate), text, units) in enumerate(recorded):
        for c in range(copies):
            clips.append(am_synth.augment(x, rate, rng, c == 0, am_synth.others(pool, said, i)))
            texts.append(text)
            labels.append(units)
    voice = "real:kajongg" if lang == "kajongg" else "real:asterisk" + tag
    am_synth.write_shard(path, am_synth.features(tool, clips), labels, texts, [voice] * len(texts))
    return path


def print_left_out(name, dropped):
    print("%s: left out %s" % (name, ", ".join("%d (%s)" % (n, why)
                                                for why, n in sorted(dropped.items()))))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", required=True)
    ap.add_argument("--language", choices=list(LANGUAGES), default="en")
    ap.add_argument("--source", choices=["asterisk", "kajongg"], default="asterisk")
    ap.add_argument("--shared-phones", action="store_true",
                    help="another --language's phones as units of their own (am_ipa's shared set)")
    ap.add_argument("--copies", type=int, default=6)
    ap.add_argument("--per-job", type=int, default=40, help="prompts per shard")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=47)
    ap.add_argument("--features-tool", required=True)
    a = ap.parse_args()
    lang = a.language
    if a.shared_phones and (lang == "en" or a.source != "asterisk"):
        raise SystemExit("--shared-phones is for the speakers of other languages (--language)")
    if a.source == "kajongg":
        if lang != "en":
            raise SystemExit("kajongg's voices are English: --source kajongg takes no --language")
        lexicon = am_lexicon.load()
        kept, dropped = kajongg_prompts(lexicon)
        if not kept:
            raise SystemExit("no recorded clips: install kajongg (its voices)")
        print_left_out("kajongg", dropped)
        items = [(path, words, am_lexicon.sentence_phones(words, lexicon))
                 for path, words in kept]
        lang = "kajongg"
    elif not os.path.isdir(os.path.join(SOUNDS, LANGUAGES[lang][0])) or \
            not os.path.exists(TRANSCRIPTS.format(lang)):
        raise SystemExit("no recorded prompts: install asterisk-core-sounds-%s and "
                         "asterisk-core-sounds-%s-g722" % (lang, lang))
    elif lang == "en":
        lexicon = am_lexicon.load()
        items = [(path, words, am_lexicon.sentence_phones(words, lexicon, am_text.LETTER_NAMES))
                 for path, words in prompts(lexicon)]
    else:
        items, dropped, unmapped = phone_prompts(lang, a.shared_phones)
        print_left_out(lang, dropped)
        if unmapped:
            print("%s: phones outside the table: %s" % (
                lang, " ".join("%s %d" % pn for pn in unmapped.most_common())))
    random.Random(a.seed).shuffle(items)
    print("%d recorded prompts" % len(items), flush=True)
    os.makedirs(a.out, exist_ok=True)
    work = [(j, items[j * a.per_job:(j + 1) * a.per_job], a.copies, a.seed, a.features_tool, a.out,
             lang) for j in range((len(items) + a.per_job - 1) // a.per_job)]
    with Pool(a.jobs) as pool:
        for n, path in enumerate(pool.imap_unordered(run_job, work), 1):
            print("%s (%d/%d)" % (path, n, len(work)), flush=True)


if __name__ == "__main__":
    main()
