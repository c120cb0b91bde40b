"""Models under engine settings on every validation set in one run, side by
side: each file recognised through oxa_demo as the other evaluation tools
recognise it (the same grammars, the same oxa.cfg from en_resources
--oxa-cfg, --pad-edges where they use it, the same synthetic audio), in
parallel (--jobs), from an audio cache made once (--work).

Sets (--sets):
  real    klettres (92) + tuxpaint (58) + ktuberling (71) = 221 recordings
          through the grammar compiler (am_real_speech, with and without
          --other); PocketSphinx beside
  games   the games' held-out voices (367; am_game_speech validate, from the
          manifest am_game_speech score writes); PocketSphinx beside
  synth   the synthetic held-out sentences, every row am_validate prints
          (10 conditions x --synth-count sentences, default 40, through the
          grammar's network, the short commands 3 grammars x 5 conditions x
          30 through the grammar compiler): the audio of am_validate --count
          N, seed 4747, cached per count
  tight   the games' held-out clips cut tight (am_synth.tight) against the
          same cut padded with 0.3 s of silence each side, each with
          oxa_demo's --pad-edges and without
  people  the 500 sentences of speechocean762's held-back speakers
          (am_speechocean; --speechocean or $OXA_SPEECHOCEAN), in groups of
          100, each against a grammar of its group's sentences;
          PocketSphinx beside
  people-noise  the same under steady pink noise 12 dB below each
          recording's mean power (a fixed seed per file)
  people-near  each of the same sentences against a grammar of its own
          that offers every word beside its 4 near-alike words (am_near: the
          nearest by phone edit distance between first pronunciations among
          the dictionary's words in Debian's wamerican list, --words; a
          phone count within one of the word's, homophones left out), so a
          sentence is right only when every word is; PocketSphinx beside
  keywords-near  the keywords-2284 corpus's clips (--keywords or
          $OXA_KEYWORDS: six keywords said by 50+ people on their own
          microphones), each against a grammar of its keyword with every
          word beside its 4 near-alike words, as people-near (the corpus's
          lexicon adds the words the dictionary lacks); PocketSphinx beside

Chatter (speech decoded against a grammar it is not in; a file counts as
accepted, a false activation, when its result is not empty; each table
ends with the accepted files per hour of its audio); PocketSphinx beside:
  people-oog  each group's sentences against the next group's grammar
  games-oog  the games' held-out voices' lines against the demo grammar
          (models/en/commands.fsa), a line that is one of its sentences left
          out
  commands-oog  the speech-commands corpus's one-word clips (--speech-commands
          or $OXA_SPEECH_COMMANDS), the i-th by utterance id against the
          grammar of people group i mod the groups' count (5), a clip whose
          word is a sentence of that grammar left out
Chatter against grammars of many paths:
  people-near-oog  each held-back sentence against the near-alike grammar
          of the sentence at its place in the next group
  keywords-oog  each keyword clip against the next keyword's near-alike
          grammar
  orders-oog  each held-back sentence against a coffee order's grammar of
          eight slots (ORDER_PLACES, about 150,000 sentences)

--noise 20,10,5 adds to every real set (real, games, people, people-near,
keywords-near) and chatter set a copy of each file mixed with noise
recorded from the world at each ratio (am_noise: kitchen, street, machine
hum, crowd, music, one kind per file by its name), and the report gives
each set per condition and the sums over every real set and condition.

--pad-mode chooses how every grammar decode that pads (all but the tight
set's rows without --pad-edges) pads a loud edge: "silence" (oxa_demo
--pad-edges, the default, as the tools do), "noise" (--pad-edges=noise,
noise like the edge's) or "none"; a run per mode compares them.

Columns: every --model under every settings variant. A variant is today's
settings (en_resources --oxa-cfg, as the tools write oxa.cfg) with keys set
in a section: --dec KEY=VALUE and --fea KEY=VALUE (also --oxa, --mlp) make
the variant "override", shown beside "today" (unless --no-today);
--variant NAME=SECTION:KEY=VALUE,... names more. A key the section has is
replaced, any other added at the section's end. The grammar decoder reads
its keys from [dec] and the front end from [fea]; the copies in [oxa] do
not reach the grammar decoder.

Prints a markdown table per set (a row per set or condition, a column per
model and variant, PocketSphinx last on the real sets), the synthetic rows
by voice, the totals, and the wall and CPU time of the run and of each
column's decodes. --out DIR keeps the report (report.md) and every file's
result (results.json: "results", the words per column and file, and
"scores", the readable result's sentence score "sc" and, when the engine
gives it, its confidence "cf", higher more confident).

With a command set (real, games, people) and a chatter set, the report ends
with the section "rejection curve" (am_curve): for each engine column, by
"sc" and by "cf" when present, the commands kept at thresholds over the
scores' range (of those right with no threshold: kept when the score is
the threshold or more) against the false activations per hour of the
chatter sets' audio, the lowest threshold with at most 1 false activation
an hour keeping at least 95% of those commands (or that none does), and
PocketSphinx's commands right and false activations an hour at its
defaults."""

import argparse
import collections
import hashlib
import json
import os
import random
import re
import resource
import subprocess
import sys
import tempfile
import time
import wave
import zlib
from multiprocessing import Pool

import numpy as np

from ..common import am_engine, am_lexicon
from ..sources import am_speechocean, am_synth
from ..sources.games import am_game_speech
from . import am_curve, am_near, am_noise, am_real_speech, am_reject, am_validate

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
# The demo grammar the games' lines are decoded against as chatter.
DEMO_GRAMMAR = os.path.join(ROOT, "models", "en", "commands.fsa")
SETS = ["real", "games", "synth", "tight", "people", "people-noise", "people-near",
        "keywords-near", "people-oog", "games-oog", "commands-oog", "people-near-oog",
        "keywords-oog", "orders-oog"]
# The sets of commands said in their grammars and of chatter (speech decoded
# against a grammar it is not in) that the rejection curve reads.
COMMAND_SETS = ["real", "games", "people", "keywords-near"]
CHATTER_SETS = ["people-oog", "games-oog", "commands-oog", "people-near-oog", "keywords-oog",
                "orders-oog"]
# A grammar of many slots, as an ordering app has (a coffee order: about
# 150,000 sentences): the grammar the held-back speakers' sentences are
# decoded against as chatter (orders-oog), a place a list of words.
ORDER_PLACES = [
    ["a", "one", "two"],
    ["small", "medium", "large", "tall", "grande", "venti", "regular", "double"],
    ["hot", "iced", "warm"],
    ["latte", "cappuccino", "mocha", "americano", "espresso", "tea", "coffee", "chai",
     "macchiato", "cortado", "cocoa", "smoothie", "frappe", "lemonade", "juice", "water",
     "milkshake", "decaf", "brew", "soda"],
    ["with"],
    ["oat", "soy", "almond", "whole", "skim", "coconut", "no"],
    ["milk", "foam", "sugar", "syrup", "cream"],
    ["please", "now", "thanks"],
]
# The sets PocketSphinx decodes beside the engine.
PS_SETS = ["real", "games", "people", "people-near", "keywords-near"] + CHATTER_SETS
# The sets that decide between models (each clean and in every noise
# condition), and their sizes in the tables' titles.
REAL_SETS = ["real", "games", "people", "people-near", "keywords-near"]
# The keywords-2284 corpus's folder (text, lexicon.txt, audio/KEYWORD/ID.ogg).
KEYWORDS_ENV = "OXA_KEYWORDS"
KEYWORDS_DEFAULT = os.path.join(os.path.dirname(ROOT), "shared", "corpora", "keywords-2284")
# The speech-commands corpus's folder (Kaldi's layout: text, audio/SPEAKER/UTTID.ogg).
COMMANDS_ENV = "OXA_SPEECH_COMMANDS"
SECTIONS = ["dec", "fea", "oxa", "mlp"]
NOISY = ["noise 10 dB", "babble 10 dB", "radio channel"]
PS = "PocketSphinx"
# Silence each side of the padded cut of the tight set (0.3 s).
PAD = 4800


def log(*a):
    print(*a, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- settings

def apply_overrides(cfg, overrides):
    """`cfg` (oxa.cfg text) with every (section, key, value) set: replaced
    where the section has the key, else added at the section's end; a
    section the text lacks is added at its end."""
    lines = cfg.splitlines()
    for section, key, value in overrides:
        line = "%s = %s" % (key, value)
        heads = [i for i, t in enumerate(lines) if t.strip().startswith("[")]
        start = next((i for i in heads if lines[i].strip() == "[%s]" % section), None)
        if start is None:
            lines += ["[%s]" % section, line]
            continue
        end = next((i for i in heads if i > start), len(lines))
        same = [i for i in range(start + 1, end)
                if re.match(r"\s*%s\s*=" % re.escape(key), lines[i])]
        for i in same:
            lines[i] = line
        if not same:
            lines.insert(end, line)
    return "\n".join(lines) + "\n"


def parse_override(section, text):
    """(section, key, value) of "KEY=VALUE"."""
    key, eq, value = text.partition("=")
    if not eq or not key.strip():
        raise ValueError("%r: not KEY=VALUE" % text)
    if section not in SECTIONS:
        raise ValueError("%r: no section %r (one of %s)" % (text, section, ", ".join(SECTIONS)))
    return (section, key.strip(), value.strip())


def parse_variant(text):
    """(name, [(section, key, value)]) of "NAME=SECTION:KEY=VALUE,..."."""
    name, eq, rest = text.partition("=")
    if not eq or not name.strip():
        raise ValueError("%r: not NAME=SECTION:KEY=VALUE,..." % text)
    out = []
    # An item starts at a known section, so a value may hold commas (a list).
    items = re.split(r",(?=\s*(?:%s):)" % "|".join(SECTIONS), rest)
    for item in filter(None, items):
        section, _, kv = item.partition(":")
        out.append(parse_override(section.strip(), kv))
    return name.strip(), out


def column_names(models, variants):
    """{(model, variant): column}: the model's name alone under one variant
    of today's settings, else "MODEL VARIANT"."""
    plain = len(variants) == 1 and variants[0] == "today"
    return {(m, v): m if plain else "%s %s" % (m, v) for m in models for v in variants}


# ---------------------------------------------------------------- audio

def cache_real(cache, lexicon):
    """The 221 recordings as files to decode, converted once."""
    d = os.path.join(cache, "real")
    os.makedirs(d, exist_ok=True)
    files = [("klettres",) + f for f in am_real_speech.recordings(lexicon)]
    files += [("other",) + f for f in am_real_speech.other_recordings(lexicon)]
    out = []
    for group, s, kind, said, path in files:
        wav = os.path.join(d, hashlib.sha1(path.encode()).hexdigest()[:16] + ".wav")
        if not os.path.exists(wav):
            am_real_speech.to_wav(path, wav + ".tmp.wav")
            os.replace(wav + ".tmp.wav", wav)
        klettres = group == "klettres"
        out.append({"set": "real", "group": "klettres" if klettres else s,
                    "row": "klettres: " + am_real_speech.row_name(s, kind) if klettres else
                    "%s: %s" % (s, kind), "want": said, "wav": wav,
                    "grammar": "klettres-" + kind if klettres else s, "id": path})
    return out


def cache_games(cache, manifest):
    """The games' held-out clips (am_game_speech validate's choice) as files
    to decode, written once."""
    rows = am_game_speech.read_manifest(manifest)
    files = am_game_speech.validation_clips(rows, am_game_speech.held_out_speakers(rows), 150, 47)
    d = os.path.join(cache, "games", "wav")
    os.makedirs(d, exist_ok=True)
    out, clips = [], None
    for r in files:
        wav = os.path.join(d, re.sub(r"[^A-Za-z0-9_.-]", "_", r["clip"]) + ".wav")
        if not os.path.exists(wav):
            if clips is None:
                clips = {c.clip: c for g in sorted({f["game"] for f in files})
                         for c in am_game_speech.game_clips(g)}
            am_validate.save_wav(wav, am_game_speech.clip_pcm(clips[r["clip"]]))
        out.append({"set": "games", "group": "games", "row": r["speaker"], "want": r["words"],
                    "wav": wav, "grammar": "game-" + r["game"], "id": r["clip"]})
    return out


def cache_tight(cache, games, dither=0.0):
    """The games' clips cut tight and padded with 0.3 s of digital silence
    each side; with `dither`, Gaussian noise of that deviation (int16 units)
    over the whole of each, the same noise under the clip in both."""
    d = os.path.join(cache, "tight" + ("-dither%g" % dither if dither else ""))
    os.makedirs(d, exist_ok=True)
    out = []
    for f in games:
        base = os.path.join(d, os.path.basename(f["wav"])[:-4])
        tight, padded = base + "-tight.wav", base + "-padded.wav"
        if not os.path.exists(padded):
            t = am_synth.tight(am_synth.read_wav(open(f["wav"], "rb").read())[0])
            p = np.concatenate([np.zeros(PAD), t, np.zeros(PAD)])
            if dither:
                noise = np.random.default_rng(zlib.crc32(f["id"].encode())).standard_normal(
                    len(p)) * dither
                p = p + noise
                t = t + noise[PAD:PAD + len(t)]
            am_validate.save_wav(tight, np.clip(np.round(t), -32768, 32767))
            am_validate.save_wav(padded, np.clip(np.round(p), -32768, 32767))
        for cut, wav in (("tight", tight), ("padded 0.3 s", padded)):
            for pad in (True, False):
                out.append(dict(f, set="tight", group="tight", wav=wav, pad_edges=pad,
                                row="%s, %s" % (cut, "--pad-edges" if pad else "no --pad-edges")))
    return out


def cache_synth(cache, grammar, seed=4747, count=40, short_count=30):
    """The audio of am_validate's rows, made as it makes them (the same
    random draws in the same order), saved once; the files to decode."""
    d = os.path.join(cache, "synth-%d-%d-%d" % (seed, count, short_count))
    index = os.path.join(d, "index.json")
    if not os.path.exists(index):
        os.makedirs(d, exist_ok=True)
        out = synth_files(d, grammar, seed, count, short_count)
        with open(index + ".tmp", "w") as f:
            json.dump(out, f)
        os.replace(index + ".tmp", index)
    with open(index) as f:
        out = json.load(f)
    for f in out:
        f["wav"] = os.path.join(d, f["wav"])
        if f["grammar"] != "network":
            f["grammar"] = os.path.join(d, f["grammar"])
    return out


def synth_files(d, grammar, seed, count, short_count):
    """Writes the synthetic rows' audio to `d`; their files (paths relative
    to `d`)."""
    out = []

    def save(pcm, f):
        f["wav"] = "%04d.wav" % len(out)
        am_validate.save_wav(os.path.join(d, f["wav"]), pcm)
        out.append(f)

    rng = random.Random(seed)
    texts = am_validate.grammar_sentences(grammar, count, rng)
    audio = am_validate.held_out_speech(texts, rng)
    own = random.Random(seed + 1)
    pool = am_synth.babble_pool([clip for _, clip in audio])
    for name in am_validate.CONDITIONS:
        for i, (t, (voice, (x, rate))) in enumerate(zip(texts, audio)):
            pcm = am_validate.condition(x, rate, name,
                                        own if name in am_validate.OWN_RANDOM else rng,
                                        talkers=am_synth.others(pool, texts, i))
            save(pcm, {"set": "synth", "group": "sentences", "row": "sentences: " + name,
                       "cond": name, "voice": voice, "want": t, "grammar": "network",
                       "id": "s%d" % i})
    for gi, (title, text, sentences) in enumerate(am_validate.short_grammars()):
        path = "short%d.fsa" % gi
        with open(os.path.join(d, path), "w") as f:
            f.write(text)
        chosen = [rng.choice(sentences) for _ in range(short_count)]
        audio = am_validate.held_out_speech(
            [am_synth.am_text.speakable(said) for _, said in chosen], rng)
        pool = am_synth.babble_pool([clip for _, clip in audio])
        for name in am_validate.SHORT_CONDITIONS:
            for i, ((want, _), (voice, (x, rate))) in enumerate(zip(chosen, audio)):
                pcm = am_validate.short_condition(
                    x, rate, name, own if name in am_validate.OWN_RANDOM else rng,
                    am_synth.others(pool, chosen, i))
                save(pcm, {"set": "synth", "group": "short",
                           "row": "short: %s, %s" % (title, name), "cond": name, "voice": voice,
                           "want": want, "grammar": path, "id": "g%d-%d" % (gi, i)})
    return out


def pink(n, rng):
    """Unit-power pink noise (power falling 3 dB an octave) of n samples."""
    spec = np.fft.rfft(rng.standard_normal(n))
    spec[1:] /= np.sqrt(np.arange(1, len(spec)))
    spec[0] = 0
    y = np.fft.irfft(spec, n)
    return y / (np.std(y) + 1e-12)


def wav_seconds(path):
    """The length of a wav file's audio in seconds."""
    with wave.open(path, "rb") as w:
        return w.getnframes() / float(w.getframerate())


def cache_people(cache, lexicon, corpus, sets, words=am_near.WORD_LIST):
    """The held-back speakers' sentences of the `sets` asked for (people,
    people-noise, people-near, people-oog) as files to decode, converted
    once; the grammars of the groups ({name: ("sentences", [sentence])},
    in group order) and of people-near's sentences ({name: ("choices",
    [[word and its near-alike words] per word])})."""
    root = am_speechocean.corpus_dir(corpus)
    if root is None:
        raise SystemExit("no speechocean762 corpus: give --speechocean DIR or $%s" %
                         am_speechocean.ENV)
    groups, left_out = am_speechocean.validation_groups(root, lexicon)
    if left_out:
        log("people: %d held-back sentences left out (a word not in the dictionary)" % left_out)
    d = os.path.join(cache, "people")
    os.makedirs(d, exist_ok=True)
    specs = {"people-%d" % (gi + 1): ("sentences", sorted({w for _, _, w, _ in items}))
             for gi, (_, items) in enumerate(groups)}
    index = None
    if "people-near" in sets or "people-near-oog" in sets:
        index = am_near.NearIndex(lexicon, am_near.word_list(words))
    out = []
    for gi, (name, items) in enumerate(groups):
        grammar = "people-%d" % (gi + 1)
        other = "people-%d" % ((gi + 1) % len(groups) + 1)
        for utt, spk, words_said, path in items:
            wav = os.path.join(d, utt + ".wav")
            if not os.path.exists(wav):
                am_real_speech.to_wav(path, wav + ".tmp.wav")
                os.replace(wav + ".tmp.wav", wav)
            f = {"set": "people", "group": "people", "row": name, "want": words_said, "wav": wav,
                 "grammar": grammar, "id": utt, "speaker": spk}
            if "people" in sets:
                out.append(f)
            if "people-noise" in sets:
                noisy = os.path.join(d, utt + "-pink12.wav")
                if not os.path.exists(noisy):
                    x = am_synth.read_wav(open(wav, "rb").read())[0]
                    rng = np.random.default_rng(zlib.crc32(utt.encode()))
                    y = am_synth.add_noise(x, pink(len(x), rng), 12.0)
                    am_validate.save_wav(noisy, np.clip(np.round(y), -32768, 32767))
                out.append(dict(f, set="people-noise", group="people-noise",
                                row=name + ", pink noise 12 dB", wav=noisy))
            if "people-near" in sets:
                specs["near-" + utt] = ("choices", am_near.choices(words_said, index))
                out.append(dict(f, set="people-near", group="people-near",
                                row=name + ", near-alike words", grammar="near-" + utt))
            if "people-oog" in sets:
                out.append(dict(f, set="people-oog", group="people-oog",
                                row=name + " against " + other.replace("-", " "),
                                grammar=other, in_grammar=False, seconds=wav_seconds(wav)))
            if "orders-oog" in sets:
                specs["orders"] = ("choices", ORDER_PLACES)
                out.append(dict(f, set="orders-oog", group="orders-oog",
                                row=name + " against a coffee order's slots", grammar="orders",
                                in_grammar=False, seconds=wav_seconds(wav)))
    if "people-near-oog" in sets:
        for gi, (name, items) in enumerate(groups):
            others = groups[(gi + 1) % len(groups)][1]
            for k, (utt, spk, words_said, path) in enumerate(items):
                o_utt, _, o_words, _ = others[k % len(others)]
                if o_words == words_said:
                    continue
                specs["near-" + o_utt] = ("choices", am_near.choices(o_words, index))
                wav = os.path.join(d, utt + ".wav")
                out.append({"set": "people-near-oog", "group": "people-near-oog",
                            "row": name + " against the next group's near-alike grammars",
                            "want": words_said, "wav": wav, "grammar": "near-" + o_utt,
                            "id": utt, "speaker": spk, "in_grammar": False,
                            "seconds": wav_seconds(wav)})
    return out, specs


def commands_clips(root):
    """[(utterance id, word lower case, audio path)] of the speech-commands
    corpus's clips with a recording, sorted by utterance id."""
    spk = dict(am_speechocean._table(os.path.join(root, "utt2spk")))
    out = []
    for utt, word in sorted(am_speechocean._table(os.path.join(root, "text"))):
        path = os.path.join(root, "audio", spk.get(utt, ""), utt + ".ogg")
        if utt in spk and os.path.exists(path):
            out.append((utt, word.lower(), path))
    return out


def cache_commands(cache, corpus, grammars):
    """The speech-commands clips as chatter: the i-th clip (by utterance id)
    against grammars[i mod their count] ([(name, sentences)]), a clip whose
    word is a sentence of that grammar left out; converted once."""
    if not corpus or not os.path.isfile(os.path.join(corpus, "text")):
        raise SystemExit("no speech-commands corpus: give --speech-commands DIR or $%s" %
                         COMMANDS_ENV)
    d = os.path.join(cache, "commands")
    os.makedirs(d, exist_ok=True)
    out = []
    for i, (utt, word, path) in enumerate(commands_clips(corpus)):
        grammar, sentences = grammars[i % len(grammars)]
        if word in sentences:
            continue
        wav = os.path.join(d, re.sub(r"[^A-Za-z0-9_.-]", "_", utt) + ".wav")
        if not os.path.exists(wav):
            am_real_speech.to_wav(path, wav + ".tmp.wav")
            os.replace(wav + ".tmp.wav", wav)
        out.append({"set": "commands-oog", "group": "commands-oog",
                    "row": "clips against " + grammar.replace("-", " "), "want": word,
                    "wav": wav, "grammar": grammar, "id": utt, "in_grammar": False,
                    "seconds": wav_seconds(wav)})
    return out


def keyword_dict(corpus, dict_path, out):
    """The dictionary `dict_path` with the words of the keywords corpus's
    lexicon that it lacks added (lower case), written to `out`; its path."""
    have = am_lexicon.load(dict_path)
    extra = []
    with open(os.path.join(corpus, "lexicon.txt"), encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].lower() not in have:
                extra.append("%s %s\n" % (parts[0].lower(), " ".join(parts[1:])))
    with open(am_lexicon.find_dict(dict_path), encoding="utf-8") as f:
        text = f.read()
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out + ".tmp", "w", encoding="utf-8") as f:
        f.write(text + ("" if text.endswith("\n") else "\n") + "".join(extra))
    os.replace(out + ".tmp", out)
    return out


def cache_keywords(cache, corpus, lexicon, words=am_near.WORD_LIST, sets=("keywords-near",)):
    """The keywords corpus's clips as files to decode, each against the
    grammar of its keyword beside its near-alike words (keywords-near), and
    with "keywords-oog" in `sets` as chatter against the next keyword's
    grammar (in alphabetical order; specs: {name: ("choices", places)});
    converted once."""
    if not corpus or not os.path.isfile(os.path.join(corpus, "text")):
        raise SystemExit("no keywords corpus: give --keywords DIR or $%s" % KEYWORDS_ENV)
    index = am_near.NearIndex(lexicon, am_near.word_list(words))
    d = os.path.join(cache, "keywords")
    os.makedirs(d, exist_ok=True)
    out, specs = [], {}
    for utt, text in sorted(am_speechocean._table(os.path.join(corpus, "text"))):
        keyword = text.lower()
        path = os.path.join(corpus, "audio", utt.rsplit("_", 1)[0], utt.rsplit("_", 1)[1] + ".ogg")
        if not os.path.exists(path):
            continue
        grammar = "kw-" + keyword.replace(" ", "-")
        if grammar not in specs:
            specs[grammar] = ("choices", am_near.choices(keyword, index))
        wav = os.path.join(d, re.sub(r"[^A-Za-z0-9_.-]", "_", utt) + ".wav")
        if not os.path.exists(wav):
            am_real_speech.to_wav(path, wav + ".tmp.wav")
            os.replace(wav + ".tmp.wav", wav)
        out.append({"set": "keywords-near", "group": "keywords-near",
                    "row": keyword + ", near-alike words", "want": keyword, "wav": wav,
                    "grammar": grammar, "id": utt})
    keywords = sorted({f["want"] for f in out})
    chatter = []
    if "keywords-oog" in sets:
        for f in out:
            other = keywords[(keywords.index(f["want"]) + 1) % len(keywords)]
            grammar = "kw-" + other.replace(" ", "-")
            if grammar not in specs:
                specs[grammar] = ("choices", am_near.choices(other, index))
            chatter.append(dict(f, set="keywords-oog", group="keywords-oog",
                                row=f["want"] + " against " + other, grammar=grammar,
                                in_grammar=False, seconds=wav_seconds(f["wav"])))
    if "keywords-near" not in sets:
        out = []
    return out + chatter, specs


def noise_label(db):
    return "%g dB" % db


def cache_noisy(cache, files, dbs):
    """Copies of the real and chatter sets' `files` mixed with recorded
    noise (am_noise) at each ratio of `dbs`, written once: "noise" the
    condition's label, "noise_kind" the kind the file got."""
    sets = set(REAL_SETS) | set(CHATTER_SETS)
    todo = [f for f in files if f["set"] in sets]
    if not todo or not dbs:
        return []
    lost = am_noise.missing()
    if lost:
        raise SystemExit("no noise recordings %s: install %s" % (" ".join(lost[:3]),
                                                                  am_noise.PACKAGES))
    bank = None
    out = []
    for db in dbs:
        d = os.path.join(cache, "noisy", "%gdB" % db)
        os.makedirs(d, exist_ok=True)
        for f in todo:
            wav = os.path.join(d, hashlib.sha1(f["wav"].encode()).hexdigest()[:20] + ".wav")
            kind = am_noise.kind_of(f["id"])
            if not os.path.exists(wav):
                if bank is None:
                    bank = am_noise.load_bank(os.path.join(cache, "noisy"))
                x = am_synth.read_wav(open(f["wav"], "rb").read())[0]
                am_validate.save_wav(wav, am_noise.mix(x, f["id"], db, bank)[0])
            out.append(dict(f, wav=wav, noise=noise_label(db), noise_kind=kind))
    return out


# ---------------------------------------------------------------- decoding

_WORKER = {}


def worker_init(cfgs, run):
    """Each worker its own work folders, one per (variant, decoder) with its
    oxa.cfg."""
    root = tempfile.mkdtemp(prefix="worker-", dir=run)
    for (variant, path), text in cfgs.items():
        d = os.path.join(root, "%s-%s" % (variant, path))
        os.makedirs(d)
        with open(os.path.join(d, "oxa.cfg"), "w") as f:
            f.write(text)
        _WORKER[variant, path] = d


def run_job(job):
    """One decode: (file index, column, words, scores, CPU seconds), the
    scores those of the readable result (am_engine.readable_scores; {} for
    PocketSphinx)."""
    r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    f = job["file"]
    pad = job.get("pad_mode", "silence") if f.get("pad_edges", True) else False
    scores = {}
    if job["kind"] == "ps":
        got = am_real_speech.pocketsphinx(job["dict"], job["jsgf"], f["wav"])
    elif f["grammar"] == "network":
        try:
            got, scores = am_engine.network_result(job["demo"], _WORKER[job["variant"], "net"],
                                                   job["model"], job["network"], f["wav"])
        except subprocess.CalledProcessError as e:
            log("engine error %d: %s" % (e.returncode, " ".join(e.cmd)))
            got = ""
    else:
        got, scores = am_engine.engine_result(job["demo"], _WORKER[job["variant"], "fsa"],
                                              job["model"], job["lexicon"], job["fsa"], f["wav"],
                                              pad)
    r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    return job["index"], job["column"], got, scores, (r1.ru_utime - r0.ru_utime) + (
        r1.ru_stime - r0.ru_stime)


# ---------------------------------------------------------------- report

def right(results, files, column, idx):
    """(right, decoded) of the files `idx` in `column`; None when the
    column decoded none of them."""
    done = [i for i in idx if i in results.get(column, {})]
    if not done:
        return None
    # Out of grammar: the files with any result (accepted), not the right ones.
    return sum(results[column][i] != "" if not files[i].get("in_grammar", True) else
               results[column][i] == files[i]["want"] for i in done), len(done)


def row_order(files, idx):
    order = []
    for i in idx:
        if files[i]["row"] not in order:
            order.append(files[i]["row"])
    return order


def set_table(title, files, idx, results, columns, share=True):
    """A markdown table of the files `idx`: a row per row name in the order
    first seen, the files right per column, and (with `share`) all of them
    with the share right."""
    columns = [c for c in columns if right(results, files, c, idx) is not None]
    lines = ["| %s | files | %s |" % (title, " | ".join(columns)),
             "|" + " --- |" * (2 + len(columns))]
    for row in row_order(files, idx):
        ri = [i for i in idx if files[i]["row"] == row]
        lines.append("| %s | %d | %s |" % (row, len(ri), " | ".join(
            "%d" % right(results, files, c, ri)[0] for c in columns)))
    if share:
        cells = ["%d (%.0f%%)" % (r, 100.0 * r / n)
                 for r, n in (right(results, files, c, idx) for c in columns)]
        lines.append("| all | %d | %s |" % (len(idx), " | ".join(cells)))
    return lines


def voice_table(files, idx, results, columns):
    """The synthetic rows by held-out voice (espeak-ng, flite)."""
    lines = ["| synthetic held-out, by voice | %s |" % " | ".join(columns),
             "|" + " --- |" * (1 + len(columns))]
    for row in row_order(files, idx):
        cells = []
        for c in columns:
            got = [right(results, files, c, [i for i in idx if files[i]["row"] == row and
                                             files[i]["voice"] == v]) or (0, 0)
                   for v in ("espeak", "flite")]
            cells.append("%d/%d, %d/%d" % (got[0] + got[1]))
        lines.append("| %s | %s |" % (row, " | ".join(cells)))
    return lines


def totals(files, results, columns):
    """[(label, [(right, decoded) or None per column])] of the sums the
    choice of settings reads, for the sets `files` holds."""
    have = {f["set"] for f in files}
    rows = []

    def add(label, pred):
        # The clean files; the noisy conditions have their own table.
        idx = [i for i, f in enumerate(files) if "noise" not in f and pred(f)]
        rows.append((label, [right(results, files, c, idx) for c in columns]))

    if "real" in have:
        add("klettres (92)", lambda f: f["set"] == "real" and f["group"] == "klettres")
        add("tuxpaint + ktuberling (129)",
            lambda f: f["set"] == "real" and f["group"] != "klettres")
        add("klettres + tuxpaint + ktuberling (221)", lambda f: f["set"] == "real")
    if "games" in have:
        add("games' held-out voices (367)", lambda f: f["set"] == "games")
    if "real" in have and "games" in have:
        add("221 + 367", lambda f: f["set"] in ("real", "games"))
    if "synth" in have:
        add("synthetic: clean sentences", lambda f: f.get("row") == "sentences: clean")
        add("synthetic: noisy sentence rows (noise 10 dB + babble 10 dB + radio)",
            lambda f: f.get("group") == "sentences" and f["cond"] in NOISY)
        add("synthetic: short commands' babble + radio rows",
            lambda f: f.get("group") == "short" and f["cond"] in NOISY)
        add("synthetic: all rows", lambda f: f["set"] == "synth")
    if "people" in have:
        add("people held back (500)", lambda f: f["set"] == "people")
    if "real" in have and "people" in have:
        add("221 + people held back", lambda f: f["set"] in ("real", "people"))
        if "games" in have:
            add("221 + people held back + 367", lambda f: f["set"] in ("real", "people", "games"))
    if "people-noise" in have:
        add("people held back, pink noise 12 dB", lambda f: f["set"] == "people-noise")
    if "people-near" in have:
        add("people held back, near-alike words", lambda f: f["set"] == "people-near")
    if "keywords-near" in have:
        add("keywords, near-alike words", lambda f: f["set"] == "keywords-near")
    if "people-oog" in have:
        add("people out of grammar: accepted (fewer is better)",
            lambda f: f["set"] == "people-oog")
    if "games-oog" in have:
        add("games' lines against the demo grammar: accepted (fewer is better)",
            lambda f: f["set"] == "games-oog")
    if "commands-oog" in have:
        add("command words against people's grammars: accepted (fewer is better)",
            lambda f: f["set"] == "commands-oog")
    if "people-near-oog" in have:
        add("people against other sentences' near-alike grammars: accepted (fewer is better)",
            lambda f: f["set"] == "people-near-oog")
    if "keywords-oog" in have:
        add("keywords against another keyword's grammar: accepted (fewer is better)",
            lambda f: f["set"] == "keywords-oog")
    if "orders-oog" in have:
        add("people against a coffee order's slots: accepted (fewer is better)",
            lambda f: f["set"] == "orders-oog")
    if "tight" in have:
        for row in ("tight, --pad-edges", "tight, no --pad-edges", "padded 0.3 s, --pad-edges",
                    "padded 0.3 s, no --pad-edges"):
            add("tight set: " + row, lambda f, row=row: f["set"] == "tight" and f["row"] == row)
    return rows


def hourly_line(files, idx, results, columns):
    """The last row of a chatter set's table: its accepted files per hour of
    its audio, per column."""
    columns = [c for c in columns if right(results, files, c, idx) is not None]
    cells = []
    for c in columns:
        done = [i for i in idx if i in results[c]]
        hours = sum(files[i]["seconds"] for i in done) / 3600.0
        rate = am_curve.per_hour(right(results, files, c, done)[0], hours)
        cells.append("-" if rate is None else "%.1f" % rate)
    return "| accepted per hour of audio (%.1f min) | %d | %s |" % (
        sum(files[i]["seconds"] for i in idx) / 60.0, len(idx), " | ".join(cells))


def conditions(files):
    """The noise conditions of `files` in the order first seen, "clean"
    first."""
    out = ["clean"]
    for f in files:
        if f.get("noise", "clean") not in out:
            out.append(f["noise"])
    return out


def condition_table(files, results, columns):
    """The real sets per condition, the sum of each condition, and the sum
    over every real set and condition (what the rule reads), as lines; []
    when `files` hold no noisy condition."""
    conds = conditions(files)
    if len(conds) == 1:
        return []
    columns = [c for c in columns if c != PS] + ([PS] if PS in columns else [])
    lines = ["| real set, condition | files | %s |" % " | ".join(columns),
             "|" + " --- |" * (2 + len(columns))]

    def row(label, idx):
        cells = []
        for c in columns:
            got = right(results, files, c, idx)
            cells.append("-" if got is None else "%d" % got[0] if got[1] == len(idx) else
                         "%d of %d" % got)
        lines.append("| %s | %d | %s |" % (label, len(idx), " | ".join(cells)))

    every = []
    for s in REAL_SETS:
        for cond in conds:
            idx = [i for i, f in enumerate(files)
                   if f["set"] == s and f.get("noise", "clean") == cond]
            if idx:
                row("%s, %s" % (s, cond), idx)
                every += idx
    if not every:
        return []
    for cond in conds:
        row("all real sets, %s" % cond, [i for i in every
                                         if files[i].get("noise", "clean") == cond])
    row("sum over every real set and condition", every)
    return lines


def rejection_report(files, results, scores, columns, cond="clean"):
    """The section "rejection curve" as lines: per engine column and score
    (`sc`, and `cf` when the column's results have it), the commands kept
    of those right with no threshold (the files of COMMAND_SETS) against
    the false activations per hour of chatter (the files of CHATTER_SETS),
    and the lowest threshold meeting the aim; PocketSphinx at its defaults.
    [] without commands or chatter."""
    commands = [i for i, f in enumerate(files)
                if f["set"] in COMMAND_SETS and f.get("noise", "clean") == cond]
    chatter = [i for i, f in enumerate(files)
               if f["set"] in CHATTER_SETS and f.get("noise", "clean") == cond]
    if not commands or not chatter:
        return []
    out = ["## rejection curve" + ("" if cond == "clean" else ", " + cond), "",
           "Commands: %s; chatter: %s. A command is kept at a threshold when it was right "
           "with no threshold and its score is the threshold or more; a chatter file is a false "
           "activation when its result is not empty and its score the threshold or more. Aim: "
           "at most %g false activation per hour keeping at least %.0f%% of the commands right "
           "with no threshold." % (
               ", ".join(s for s in COMMAND_SETS if any(files[i]["set"] == s for i in commands)),
               ", ".join(s for s in CHATTER_SETS if any(files[i]["set"] == s for i in chatter)),
               am_curve.MAX_PER_HOUR, 100 * am_curve.MIN_KEPT), ""]
    for c in columns:
        cmd = [i for i in commands if i in results.get(c, {})]
        chat = [i for i in chatter if i in results.get(c, {})]
        if not cmd or not chat:
            continue
        hours = sum(files[i]["seconds"] for i in chat) / 3600.0
        said = [(results[c][i] == files[i]["want"]) for i in cmd]
        heard = [(results[c][i] != "") for i in chat]
        if c == PS:
            rate = am_curve.per_hour(sum(heard), hours)
            out += ["%s at its defaults: %d of %d commands right; %d false activations in %.2f h "
                    "of chatter (%s per hour)." % (c, sum(said), len(cmd), sum(heard), hours,
                                                   "-" if rate is None else "%.1f" % rate), ""]
            continue
        got = scores.get(c, {})
        for key in ("sc", "cf"):
            if key == "cf" and not any("cf" in got.get(i, {}) for i in cmd + chat):
                continue
            kept = [(ok, got.get(i, {}).get(key)) for ok, i in zip(said, cmd)]
            false = [(ok, got.get(i, {}).get(key)) for ok, i in zip(heard, chat)]
            rows = am_curve.curve(kept, false, hours)
            best = am_curve.lowest_meeting(rows, am_curve.MAX_PER_HOUR, am_curve.MIN_KEPT)
            shown = set(am_curve.shown_thresholds([t for t, _, _, _ in rows[1:]]))
            if best is not None and best[0] is not None:
                shown.add(best[0])
            elif best is None:
                near = am_curve.fewest_keeping(rows, am_curve.MIN_KEPT)
                if near[0] is not None:
                    shown.add(near[0])
            out += ["### %s by `%s`" % (c, key), "",
                    "%d of %d commands right with no threshold; %.2f h of chatter." % (
                        rows[0][1], len(cmd), hours), ""]
            out += am_curve.table(am_curve.curve(kept, false, hours, sorted(shown)), best)
            if best is None:
                near = am_curve.fewest_keeping(rows, am_curve.MIN_KEPT)
                verdict = "No threshold meets the aim; the fewest false activations keeping " \
                          "%.0f%% of the commands: %s (%d commands kept, %.1f%%; %d false " \
                          "activations, %.1f per hour)." % (
                              100 * am_curve.MIN_KEPT, "none" if near[0] is None else near[0],
                              near[1], 100.0 * near[1] / max(rows[0][1], 1), near[2], near[3])
            elif best[0] is None:
                verdict = "No threshold is needed: with none, %d false activations (%.1f per " \
                          "hour)." % (best[2], best[3])
            else:
                verdict = "Lowest threshold meeting the aim: %d (%d commands kept, %.1f%%; %d " \
                          "false activations, %.1f per hour)." % (
                              best[0], best[1], 100.0 * best[1] / max(rows[0][1], 1), best[2],
                              best[3])
            out += ["", verdict, ""]
    return out


def totals_table(rows, columns):
    lines = ["| totals | %s |" % " | ".join(columns), "|" + " --- |" * (1 + len(columns))]
    for label, cells in rows:
        lines.append("| %s | %s |" % (label, " | ".join("%d/%d" % c if c else "-"
                                                         for c in cells)))
    return lines


def report(files, results, columns, sets):
    """The tables of every set and the totals, as lines."""
    out = []
    by_set = {s: [i for i, f in enumerate(files) if f["set"] == s] for s in SETS}
    titles = {"real": "real recordings", "games": "games' held-out voices",
              "synth": "synthetic held-out", "tight": "games' held-out clips, tight and padded",
              "people": "speechocean762, held-back speakers",
              "people-noise": "speechocean762, held-back speakers, steady noise",
              "people-near": "speechocean762, held-back speakers, near-alike words",
              "people-oog": "speechocean762, held-back speakers, out of grammar (accepted)",
              "games-oog": "games' held-out voices against the demo grammar (accepted)",
              "commands-oog": "speech commands against people's grammars (accepted)",
              "people-near-oog": "speechocean762, held-back speakers, against other "
                                 "sentences' near-alike grammars (accepted)",
              "keywords-oog": "keywords-2284 against another keyword's near-alike grammar "
                              "(accepted)",
              "orders-oog": "speechocean762, held-back speakers, against a coffee order's "
                            "slots (accepted)"}
    titles["keywords-near"] = "keywords-2284, near-alike words"
    for s in SETS:
        for cond in conditions(files):
            idx = [i for i in by_set[s] if files[i].get("noise", "clean") == cond]
            if s not in sets or not idx:
                continue
            out += set_table(titles[s] + ("" if cond == "clean" else ", " + cond), files, idx,
                             results, columns, share=s not in ["tight"] + CHATTER_SETS)
            if s in CHATTER_SETS:
                out.append(hourly_line(files, idx, results, columns))
            out.append("")
            if s == "synth":
                eng = [c for c in columns if right(results, files, c, idx) is not None]
                out += voice_table(files, idx, results, eng) + [""]
    out += totals_table(totals(files, results, columns), columns)
    by_cond = condition_table(files, results, columns)
    if by_cond:
        out += [""] + by_cond
    return out


# ---------------------------------------------------------------- run

def parse_args(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--model", action="append", required=True,
                    help="NAME=PATH of a model file (repeatable)")
    for s in SECTIONS:
        ap.add_argument("--" + s, action="append", default=[], metavar="KEY=VALUE",
                        help="set KEY in [%s] (variant \"override\")" % s)
    ap.add_argument("--variant", action="append", default=[],
                    help="NAME=SECTION:KEY=VALUE,... a named settings variant (repeatable)")
    ap.add_argument("--no-today", action="store_true", help="leave today's settings out")
    ap.add_argument("--sets", default="real,games,synth",
                    help="comma-separated of %s (default real,games,synth)" % ",".join(SETS))
    ap.add_argument("--tight-models", default="", help="models of the tight set (default: all)")
    ap.add_argument("--tight-dither", type=float, default=0.0,
                    help="tight set: Gaussian noise of this deviation (int16 units) over both cuts")
    ap.add_argument("--no-ps", action="store_true", help="without PocketSphinx")
    ap.add_argument("--pad-mode", choices=am_engine.PAD_MODES, default="silence",
                    help="how the grammar decodes that pad a loud edge pad it: silence "
                    "(--pad-edges, the default), noise (--pad-edges=noise) or none")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"),
                    help="the build tree of oxa_demo and en_resources (default build/release)")
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "compare"),
                    help="the audio cache (default build/compare)")
    ap.add_argument("--manifest", help="the games' manifest (am_game_speech score; default "
                    "WORK/games/manifest.tsv)")
    ap.add_argument("--game-audio", default=am_game_speech.AUDIO_CACHE,
                    help="the games' decoded audio (am_game_speech cache; default "
                    "$OXA_GAME_AUDIO_CACHE)")
    ap.add_argument("--grammar", default=os.path.join(ROOT, "models", "en", "commands.fsa"),
                    help="the synthetic sentences' grammar")
    ap.add_argument("--synth-count", type=int, default=40,
                    help="the synthetic set's sentences per condition (am_validate --count; "
                    "default 40)")
    ap.add_argument("--dict", default=am_lexicon.DICT_PATHS[0])
    ap.add_argument("--words", default=am_near.WORD_LIST,
                    help="the word list whose words are near-alike candidates (default %s)" %
                    am_near.WORD_LIST)
    ap.add_argument("--speechocean", help="the speechocean762 corpus folder of the people sets "
                    "(default $%s)" % am_speechocean.ENV)
    ap.add_argument("--speech-commands", default=os.environ.get(COMMANDS_ENV),
                    help="the speech-commands corpus folder of commands-oog (default $%s)" %
                    COMMANDS_ENV)
    ap.add_argument("--keywords", default=os.environ.get(KEYWORDS_ENV, KEYWORDS_DEFAULT),
                    help="the keywords-2284 corpus folder of keywords-near (default $%s, else "
                    "%s)" % (KEYWORDS_ENV, KEYWORDS_DEFAULT))
    ap.add_argument("--noise", default="",
                    help="comma-separated signal-to-noise ratios in dB (e.g. 20,10,5): every "
                    "real and chatter set also mixed with recorded noise at each")
    ap.add_argument("--out", help="folder for report.md and results.json")
    ap.add_argument("--limit", type=int, help="only every Nth file (a quick check)")
    ap.add_argument("--prepare-only", action="store_true", help="make the audio cache only")
    a = ap.parse_args(argv)
    try:
        a.models = [(n, os.path.abspath(p)) for n, p in (m.split("=", 1) for m in a.model)]
        over = [parse_override(s, x) for s in SECTIONS for x in getattr(a, s)]
        a.variants = ([] if a.no_today else [("today", [])]) + (
            [("override", over)] if over else []) + [parse_variant(v) for v in a.variant]
    except ValueError as e:
        ap.error(str(e))
    a.sets = [s for s in a.sets.split(",") if s]
    try:
        a.noise = [float(x) for x in a.noise.split(",") if x.strip()]
    except ValueError:
        ap.error("--noise: comma-separated numbers of dB")
    if not a.variants or set(a.sets) - set(SETS):
        ap.error("no settings variant, or a set not among %s" % ",".join(SETS))
    if a.synth_count < 1:
        ap.error("--synth-count: at least 1")
    return a


def prepare(a):
    """The files of the sets asked for, their audio cached, and the
    grammars that are not made of their files' sentences (grammar_files)."""
    files, games, specs = [], [], {}
    if "real" in a.sets:
        files += cache_real(a.work, am_lexicon.load(a.dict))
    if "games" in a.sets or "tight" in a.sets or "games-oog" in a.sets:
        manifest = a.manifest or os.path.join(a.work, "games", "manifest.tsv")
        if not os.path.exists(manifest):
            raise SystemExit("no games manifest %s: run am_game_speech cache and score "
                             "(tools/am_train/README.md)" % manifest)
        am_game_speech.AUDIO_CACHE = a.game_audio
        games = cache_games(a.work, manifest)
    if "games" in a.sets:
        files += games
    if "games-oog" in a.sets:
        # Chatter: the games' lines against the demo grammar, those that are
        # one of its sentences left out.
        language = am_reject.grammar_language(am_reject.grammar_arcs(DEMO_GRAMMAR))
        specs["demo"] = ("file", DEMO_GRAMMAR, sorted(language))
        files += [dict(f, set="games-oog", group="games-oog", grammar="demo", in_grammar=False,
                       seconds=wav_seconds(f["wav"]))
                  for f in games if f["want"].lower() not in language]
    if "synth" in a.sets:
        files += cache_synth(a.work, a.grammar, count=a.synth_count)
    if "tight" in a.sets:
        files += cache_tight(a.work, games, a.tight_dither)
    people = [s for s in a.sets if s.startswith("people") or s in ("commands-oog", "orders-oog")]
    if people:
        got, more = cache_people(a.work, am_lexicon.load(a.dict), a.speechocean, people, a.words)
        files += got
        specs.update(more)
    if "commands-oog" in a.sets:
        groups = [(g, spec[1]) for g, spec in sorted(specs.items(), key=lambda kv: (
            len(kv[0]), kv[0])) if re.fullmatch(r"people-\d+", g)]
        files += cache_commands(a.work, a.speech_commands, groups)
    if "keywords-near" in a.sets or "keywords-oog" in a.sets:
        got, more = cache_keywords(a.work, a.keywords, am_lexicon.load(a.dict), a.words,
                                   a.sets)
        files += got
        specs.update(more)
    files += cache_noisy(a.work, files, a.noise)
    return files, specs


def grammar_files(run, files, specs, sentences):
    """{grammar name: (engine grammar path, JSGF path or None)} of every
    grammar `files` are decoded against, written to `run`: as `specs` has
    it ({name: ("sentences", [sentence]) | ("choices", [[word, ...] per
    place]) | ("file", path, [its sentences for PocketSphinx])}), else a
    path as it is (no JSGF), else the sentences of the files of
    `sentences` in that grammar (all of each set, also when --limit
    decodes a part)."""
    grammars = {}
    for g in sorted({f["grammar"] for f in files if f["grammar"] != "network"}):
        spec = specs.get(g)
        if spec is None and os.path.sep in g:
            grammars[g] = (g, None)
        elif spec is None:
            grammars[g] = am_real_speech.write_grammars(
                run, g, sorted({f["want"] for f in sentences
                                if f["grammar"] == g and f.get("in_grammar", True)}))
        elif spec[0] == "sentences":
            grammars[g] = am_real_speech.write_grammars(run, g, spec[1])
        elif spec[0] == "choices":
            grammars[g] = am_near.write_choice_grammars(run, g, spec[1])
        else:
            jsgf = os.path.join(run, g + ".jsgf")
            with open(jsgf, "w") as f:
                f.write(am_real_speech.jsgf_grammar(spec[2]))
            grammars[g] = (spec[1], jsgf)
    return grammars


def decode(a, files, names, sentences, specs):
    """{column: {file index: words}}, {column: {file index: scores}},
    {(column, set): CPU seconds}, the number of decodes and their wall
    time; `names` the columns of (model, variant), `sentences` and `specs`
    what makes the grammars (grammar_files)."""
    enres = os.path.join(a.build, "tools", "en_resources", "en_resources")
    demo = os.path.join(a.build, "tools", "oxa_demo", "oxa_demo")
    base = {"net": am_engine.engine_config(enres, grammar=False),
            "fsa": am_engine.engine_config(enres, grammar=True)}
    cfgs = {(v, p): apply_overrides(text, ov) for v, ov in a.variants for p, text in base.items()}
    tight_models = set(filter(None, a.tight_models.split(","))) or {m for m, _ in a.models}
    results, scores = collections.defaultdict(dict), collections.defaultdict(dict)
    cpu = collections.Counter()
    with tempfile.TemporaryDirectory(prefix="am-compare-") as run:
        lexicon, network = os.path.join(run, "lexicon.bin"), os.path.join(run, "network.bin")
        am_engine.lexicon(enres, a.dict, lexicon)
        subprocess.run([enres, "--dict", a.dict, "--graph", a.grammar, "--network", network],
                       check=True, stdout=subprocess.DEVNULL)
        grammars = grammar_files(run, files, specs, sentences)
        jobs = []
        for i, f in enumerate(files):
            for m, path in a.models:
                if f["set"] == "tight" and m not in tight_models:
                    continue
                for v, _ in a.variants:
                    jobs.append({"kind": "engine", "index": i, "column": names[m, v],
                                 "model": path, "variant": v, "file": f, "demo": demo,
                                 "pad_mode": a.pad_mode,
                                 "lexicon": lexicon, "network": network,
                                 "fsa": grammars.get(f["grammar"], (None,))[0]})
            if not a.no_ps and f["set"] in PS_SETS:
                jobs.append({"kind": "ps", "index": i, "column": PS, "file": f,
                             "dict": a.dict, "jsgf": grammars[f["grammar"]][1]})
        log("%d decodes on %d jobs" % (len(jobs), a.jobs))
        start = time.time()
        with Pool(a.jobs, initializer=worker_init, initargs=(cfgs, run)) as pool:
            for n, (i, col, got, sc, c) in enumerate(
                    pool.imap_unordered(run_job, jobs, chunksize=4), 1):
                results[col][i] = got
                if sc:
                    scores[col][i] = sc
                cpu[col, files[i]["set"]] += c
                if n % 500 == 0:
                    log("%d/%d decodes, %.0f s" % (n, len(jobs), time.time() - start))
    return results, scores, cpu, len(jobs), time.time() - start


def main(argv=None):
    a = parse_args(argv)
    t_wall = time.time()
    ru0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    if not a.no_ps and not os.path.isdir(am_real_speech.PS_MODEL):
        log("no PocketSphinx model %s: without PocketSphinx" % am_real_speech.PS_MODEL)
        a.no_ps = True
    log("preparing audio (cache %s)" % a.work)
    if "keywords-near" in a.sets or "keywords-oog" in a.sets:
        if not a.keywords or not os.path.isfile(os.path.join(a.keywords, "lexicon.txt")):
            raise SystemExit("no keywords corpus: give --keywords DIR or $%s" % KEYWORDS_ENV)
        a.dict = keyword_dict(a.keywords, a.dict, os.path.join(a.work, "dict-keywords.txt"))
    every, specs = prepare(a)
    files = every[::a.limit] if a.limit else every
    log("%d files" % len(files))
    if a.prepare_only:
        return
    names = column_names([m for m, _ in a.models], [v for v, _ in a.variants])
    columns = [names[m, v] for m, _ in a.models for v, _ in a.variants]
    results, scores, cpu, decodes, t_dec = decode(a, files, names, every, specs)
    ru1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    shown = columns + ([] if a.no_ps else [PS])
    out = ["models: %s" % ", ".join("%s = %s" % m for m in a.models),
           "loud edges of the grammar decodes that pad: %s" % " ".join(
               am_engine.pad_arguments(a.pad_mode) or ["no pad"])]
    for v, ov in a.variants:
        out.append("settings %s: %s" % (v, "; ".join("[%s] %s = %s" % o for o in ov) or
                                        "today's (en_resources --oxa-cfg)"))
    out += [""] + report(files, results, shown, a.sets) + [""]
    for cond in conditions(files):
        curve = rejection_report(files, results, scores, shown, cond)
        if curve:
            out += curve + [""]
    cpu_children = (ru1.ru_utime - ru0.ru_utime) + (ru1.ru_stime - ru0.ru_stime)
    out.append("time: wall %.0f s (decoding %.0f s on %d jobs, %d decodes); CPU of the decodes "
               "and audio preparation %.0f s" % (time.time() - t_wall, t_dec, a.jobs, decodes,
                                                  cpu_children))
    out += ["", "| CPU seconds of the decodes | %s |" % " | ".join(a.sets),
            "|" + " --- |" * (1 + len(a.sets))]
    out += ["| %s | %s |" % (c, " | ".join("%.1f" % cpu[c, s] for s in a.sets)) for c in shown]
    text = "\n".join(out)
    print(text)
    if a.out:
        os.makedirs(a.out, exist_ok=True)
        with open(os.path.join(a.out, "report.md"), "w") as f:
            f.write(text + "\n")
        with open(os.path.join(a.out, "results.json"), "w") as f:
            json.dump({"models": a.models, "variants": a.variants, "files": files,
                       "results": {c: {str(i): g for i, g in r.items()}
                                   for c, r in results.items()},
                       "scores": {c: {str(i): g for i, g in r.items()}
                                  for c, r in scores.items()}}, f)


if __name__ == "__main__":
    main()
