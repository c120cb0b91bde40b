"""Recorded human speech for training: the US English prompts of Debian's
asterisk-core-sounds-en-g722 (one speaker, 16 kHz G.722, decoded with
ffmpeg) with their transcripts (asterisk-core-sounds-en's
core-sounds-en.txt). A prompt is kept when every word of its transcript is
in the dictionary once its digits, symbols and letter names are spelled as
words; bracketed notes and non-speech prompts are left out. Each prompt is
written --copies times: once as recorded, the other times augmented as the
synthesised training speech is (am_synth.augment: speed, band, room, cut,
level, noise, babble of the shard's other prompts, radio channel), and
turned into features by the engine's front end; with --speed-perturb every
copy, the one as recorded too, resampled first by a factor of its own
(am_synth.speed_perturb). Writes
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
(am_real_speech.py). --source recordings reads those sets themselves:
every recording am_real_speech.py recognises (klettres-data's letters and
words, and with --other the tuxpaint-stamps-default descriptions and
ktuberling-data names that choose between trained models), each with the
words it is measured against (a klettres letter as its letter name, Z as
"zed" in the British set). Training on them leaves nothing to
validate with, so this source is for one final run after the model and its
settings are chosen. Shards <out>/train-real-recordings-NNN.npz, voices
"real:klettres", "real:tuxpaint" and "real:ktuberling".

With --source speechocean --corpus DIR (or $OXA_SPEECHOCEAN): the training
speakers of speechocean762's training half (am_speechocean: its held-back
speakers are never written), each sentence with its words' pronunciations
in the corpus's own lexicon. Shards <out>/train-real-speechocean-NNN.npz,
voices "real:speechocean:SPEAKER". With --source speechocean-test --corpus
DIR: every speaker of speechocean762-test100 (100 speakers of the corpus's
other half, none of them held back; shards train-real-speechocean-test-NNN,
voices "real:speechocean-test:SPEAKER"). With --source speech-commands
--corpus DIR (or $OXA_SPEECH_COMMANDS): every clip of speech-commands-450
(am_speech_commands; shards train-real-speech-commands-NNN, voices
"real:speech-commands:SPEAKER")."""

import argparse
import gzip
import os
import random
import re
import subprocess
import tempfile
from collections import Counter
from multiprocessing import Pool

from ..common import am_lexicon
from ..evaluation import am_noise, am_real_speech
from . import am_ipa, am_speech_commands, am_speechocean, am_synth, am_text

SOUNDS = "/usr/share/asterisk/sounds"
TRANSCRIPTS = "/usr/share/doc/asterisk-core-sounds-{0}/core-sounds-{0}.txt.gz"
# language -> (its speaker's prompt folder, the espeak-ng voice that spells
# its transcripts); English is spelled with the dictionary.
LANGUAGES = {"en": ("en_US_f_Allison", None), "es": ("es_MX_f_Allison", "es-419"),
             "fr": ("fr_CA_f_June", "fr-fr"), "it": ("it_IT_m_Carlo", "it"),
             "ru": ("ru_RU_f_IvrvoiceRU", "ru")}
MAX_SECONDS = 12.0
# Shard name tags beside the languages; each source draws its own augmentation.
# New sources go at the end: a source's place seeds its augmentation.
SOURCE_TAGS = list(LANGUAGES) + ["kajongg", "recordings", "speechocean", "speechocean-test",
                                 "speech-commands"]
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


def recording_prompts(lexicon):
    """(audio path, training text, output units, voice) of every recording
    of am_real_speech's sets, with the sentence it is recognised against (a
    klettres letter written as its capital, said as its letter name), and
    how many files were left out, by (set, reason)."""
    dropped = Counter()
    out = []
    for s, kind, word, path in am_real_speech.recordings(lexicon, dropped):
        text = word.upper() if kind == "letters" else word
        units = am_lexicon.sentence_phones(text, lexicon, am_text.LETTER_NAMES, s == "en_GB")
        out.append((path, text, units, "real:klettres"))
    for s, _, said, path in am_real_speech.other_recordings(lexicon, dropped):
        out.append((path, said, am_lexicon.sentence_phones(said, lexicon), "real:" + s))
    return out, dropped


def decode(path, tmp):
    wav = os.path.join(tmp, "p.wav")
    fmt = [] if path.endswith(".ogg") else ["-f", "g722"]
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y"] + fmt + ["-i", path, "-ar",
                    str(am_synth.RATE), "-ac", "1", wav], check=True)
    return am_synth.read_wav(open(wav, "rb").read())


def run_job(args):
    """Writes one shard of (audio path, text, units, voice) items; returns
    its path, the utterances written and the prompts over MAX_SECONDS left
    out (None, None for a shard already there)."""
    job, items, copies, seed, tool, out_dir, lang, speed, noisy = args
    # lang: a language of the asterisk prompts, "kajongg" or "recordings".
    tag = "" if lang == "en" else "-" + lang
    path = os.path.join(out_dir, "train-real%s-%03d.npz" % (tag, job))
    if os.path.exists(path):
        return path, None, None
    rng = random.Random(seed * 7919 + job + 1000 * SOURCE_TAGS.index(lang))
    with tempfile.TemporaryDirectory() as tmp:
        recorded = [(decode(audio_path, tmp), text, units, voice)
                    for audio_path, text, units, voice in items]
    too_long = sum(len(x) > MAX_SECONDS * rate for (x, rate), _, _, _ in recorded)
    recorded = [r for r in recorded if len(r[0][0]) <= MAX_SECONDS * r[0][1]]
    # Babble: the shard's other prompts (the same speaker, but for the
    # validation recordings).
    pool = am_synth.babble_pool([audio for audio, _, _, _ in recorded])
    said = [text for _, text, _, _ in recorded]
    # Every copy, the one as recorded too, resampled by its own factor (when
    # --speed-perturb is given).
    speeds = am_synth.draw_speeds(speed, "real:%s:%d:%d" % (lang, seed, job),
                                  len(recorded) * copies)
    clips, texts, labels, voices = [], [], [], []
    # Recorded noise over a share of the augmented copies, drawn from its own
    # generator so that the other copies are those of a run without it.
    bank = am_noise.training_bank() if noisy else None
    noise_rng = random.Random(seed * 7919 + job + 1000 * SOURCE_TAGS.index(lang) + 1)
    for i, ((x, rate), text, units, voice) in enumerate(recorded):
        for c in range(copies):
            clip = am_synth.augment(am_synth.speed_perturb(x, speeds[len(clips)]), rate, rng,
                                    c == 0, am_synth.others(pool, said, i))
            if bank is not None and c > 0 and noise_rng.random() < noisy:
                clip = am_noise.add_training_noise(clip, noise_rng, bank)
            clips.append(clip)
            texts.append(text)
            labels.append(units)
            voices.append(voice)
    am_synth.write_shard(path, am_synth.features(tool, clips), labels, texts, voices,
                         speeds if speed is not None else None)
    return path, len(labels), too_long


def print_left_out(name, dropped, kept=None):
    print("%s: %sleft out %s" % (name, "" if kept is None else "kept %d, " % kept, ", ".join(
        "%d (%s)" % (n, why) for why, n in sorted(dropped.items())) or "none"))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", required=True)
    ap.add_argument("--language", choices=list(LANGUAGES), default="en")
    ap.add_argument("--source", choices=["asterisk", "kajongg", "recordings", "speechocean",
                                         "speechocean-test", "speech-commands"],
                    default="asterisk",
                    help="recordings: am_real_speech's validation recordings, only for a final "
                    "run once the model is chosen (they validate nothing after it)")
    ap.add_argument("--shared-phones", action="store_true",
                    help="another --language's phones as units of their own (am_ipa's shared set)")
    ap.add_argument("--corpus", help="--source speechocean, speechocean-test or speech-commands: "
                    "the corpus folder (default $%s, $%s for speech-commands)" % (
                        am_speechocean.ENV, am_speech_commands.ENV))
    ap.add_argument("--copies", type=int, default=6)
    ap.add_argument("--per-job", type=int, default=40, help="prompts per shard")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=47)
    ap.add_argument("--features-tool", required=True)
    ap.add_argument("--speed-perturb", type=am_synth.speed_factors, default=None,
                    metavar="FACTORS", help=am_synth.SPEED_HELP)
    ap.add_argument("--recorded-noise", type=float, default=0.0, metavar="SHARE",
                    help="this share of the augmented copies also mixed with noise recorded "
                    "from the world at 0 to 20 dB (am_noise's training recordings, none of "
                    "which the validation uses)")
    a = ap.parse_args()
    if not 0.0 <= a.recorded_noise <= 1.0:
        ap.error("--recorded-noise: a share between 0 and 1")
    if a.recorded_noise and not am_noise.training_recordings():
        raise SystemExit("no noise recordings: install %s" % am_noise.TRAIN_PACKAGES)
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
        items = [(path, words, am_lexicon.sentence_phones(words, lexicon), "real:kajongg")
                 for path, words in kept]
        lang = "kajongg"
    elif a.source in ("speechocean", "speechocean-test", "speech-commands"):
        if lang != "en":
            raise SystemExit("%s is English: --source %s takes no --language" % (a.source,
                                                                                a.source))
        module = am_speech_commands if a.source == "speech-commands" else am_speechocean
        root = module.corpus_dir(a.corpus)
        if root is None:
            raise SystemExit("no %s corpus: give --corpus DIR or $%s" % (a.source, module.ENV))
        if a.source == "speechocean-test":
            items, missing = am_speechocean.training_items(root, every_speaker=True)
        else:
            items, missing = module.training_items(root)
        print_left_out(a.source, {"no pronunciation": missing} if missing else {}, len(items))
        lang = a.source
    elif a.source == "recordings":
        if lang != "en":
            raise SystemExit("the validation recordings are English: --source recordings takes "
                             "no --language")
        if not all(os.path.isdir(d) for d in [am_real_speech.KLETTRES, am_real_speech.TUXPAINT,
                                              am_real_speech.KTUBERLING]):
            raise SystemExit("no recordings: install klettres-data, tuxpaint-stamps-default and "
                             "ktuberling-data")
        lexicon = am_lexicon.load()
        items, dropped = recording_prompts(lexicon)
        kept = Counter(voice.split(":")[1] for _, _, _, voice in items)
        for s in ["klettres", "tuxpaint", "ktuberling"]:
            print_left_out(s, {why: n for (s2, why), n in dropped.items() if s2 == s}, kept[s])
        lang = "recordings"
    elif not os.path.isdir(os.path.join(SOUNDS, LANGUAGES[lang][0])) or \
            not os.path.exists(TRANSCRIPTS.format(lang)):
        raise SystemExit("no recorded prompts: install asterisk-core-sounds-%s and "
                         "asterisk-core-sounds-%s-g722" % (lang, lang))
    elif lang == "en":
        lexicon = am_lexicon.load()
        items = [(path, words, am_lexicon.sentence_phones(words, lexicon, am_text.LETTER_NAMES),
                  "real:asterisk") for path, words in prompts(lexicon)]
    else:
        items, dropped, unmapped = phone_prompts(lang, a.shared_phones)
        items = [(path, text, units, "real:asterisk-" + lang) for path, text, units in items]
        print_left_out(lang, dropped)
        if unmapped:
            print("%s: phones outside the table: %s" % (
                lang, " ".join("%s %d" % pn for pn in unmapped.most_common())))
    random.Random(a.seed).shuffle(items)
    print("%d recorded prompts" % len(items), flush=True)
    os.makedirs(a.out, exist_ok=True)
    work = [(j, items[j * a.per_job:(j + 1) * a.per_job], a.copies, a.seed, a.features_tool, a.out,
             lang, a.speed_perturb, a.recorded_noise)
            for j in range((len(items) + a.per_job - 1) // a.per_job)]
    written, too_long, before = 0, 0, 0
    with Pool(a.jobs) as pool:
        for n, (path, utts, long_ones) in enumerate(pool.imap_unordered(run_job, work), 1):
            print("%s (%d/%d)" % (path, n, len(work)), flush=True)
            if utts is None:
                before += 1
            else:
                written, too_long = written + utts, too_long + long_ones
    print("%d utterances written in %d shards, %d prompts over %g s left out%s" % (
        written, len(work) - before, too_long, MAX_SECONDS,
        "; %d shards were there already" % before if before else ""))


if __name__ == "__main__":
    main()
