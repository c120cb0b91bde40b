"""Real read speech of many speakers: the training half of speechocean762
(Zhang et al., "speechocean762: An Open-Source Non-native English Speech
Corpus For Pronunciation Assessment", Interspeech 2021; Creative Commons
Attribution 4.0): 2,500 sentences read by 125 speakers, 58 children aged 6
to 15 and 67 adults, Mandarin their first language, in Kaldi's layout
(`text`, `utt2spk`, `spk2age`, `lexicon.txt` in ARPAbet with stress
digits, `audio/SPEAKERnnnn/UTTID.ogg`).

The corpus is split by speaker: HELD_CHILDREN children and HELD_ADULTS
adults (drawn once with a fixed seed, children being 15 or younger) are
held back for validation and never trained on; the others train. A
sentence's training units are its words' first pronunciations in the
corpus's own lexicon, the stress digits dropped (its phones are the
model's 39). The held-back sentences are recognised in groups of
GROUP sentences, each group against a grammar of its own sentences, with
the pronunciation dictionary of the other evaluations (a sentence with a
word the dictionary lacks is left out of validation).

The folder is given with --corpus or $OXA_SPEECHOCEAN (no default: the
corpus is not a Debian package)."""

import os
import random
import re

from ..common import am_lexicon

ENV = "OXA_SPEECHOCEAN"
HELD_CHILDREN = 13
HELD_ADULTS = 12
CHILD_AGE = 15
GROUP = 100
SPLIT_SEED = 762


def corpus_dir(path=None):
    """The corpus folder: `path`, else $OXA_SPEECHOCEAN; None when neither
    names a folder holding the corpus's `text`."""
    path = path or os.environ.get(ENV)
    if path and os.path.isfile(os.path.join(path, "text")):
        return path
    return None


def _table(path):
    """The lines of a Kaldi table as (key, rest) pairs."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split(None, 1)
            if len(parts) == 2:
                out.append((parts[0], parts[1].strip()))
    return out


def speaker_id(text):
    """A speaker's number: "0001", "1" and "SPEAKER0001" are speaker 1."""
    m = re.search(r"(\d+)$", text)
    if not m:
        raise ValueError("not a speaker id: %r" % text)
    return int(m.group(1))


def utterances(root, speaker=speaker_id, folder="SPEAKER%04d"):
    """[(utterance id, speaker, words upper case, audio path)] of every
    sentence with a recording, sorted by utterance id: the speaker as
    `speaker` reads utt2spk's column (a number by default), the audio in
    audio/`folder % speaker`/UTTID.ogg."""
    spk = {u: speaker(s) for u, s in _table(os.path.join(root, "utt2spk"))}
    out = []
    for utt, words in sorted(_table(os.path.join(root, "text"))):
        if utt not in spk:
            continue
        path = os.path.join(root, "audio", folder % spk[utt], utt + ".ogg")
        if os.path.exists(path):
            out.append((utt, spk[utt], " ".join(words.upper().split()), path))
    return out


def ages(root):
    """{speaker number: age in years}."""
    return {speaker_id(s): int(a) for s, a in _table(os.path.join(root, "spk2age"))}


def held_back(speaker_ages, children=HELD_CHILDREN, adults=HELD_ADULTS, seed=SPLIT_SEED):
    """The speakers held back for validation: `children` of those aged
    CHILD_AGE or younger and `adults` of the others, drawn with `seed` from
    each group sorted by number; fewer when a group is smaller."""
    rng = random.Random(seed)
    young = sorted(s for s, a in speaker_ages.items() if a <= CHILD_AGE)
    old = sorted(s for s, a in speaker_ages.items() if a > CHILD_AGE)
    return set(rng.sample(young, min(children, len(young)))) | set(
        rng.sample(old, min(adults, len(old))))


def corpus_lexicon(root):
    """{WORD: [[phone, ...], ...]} of the corpus's lexicon, stress digits
    dropped; a pronunciation with a phone outside the model's set is left
    out."""
    lex = {}
    for word, phones in _table(os.path.join(root, "lexicon.txt")):
        pron = [re.sub(r"\d", "", p) for p in phones.split()]
        if pron and all(p in am_lexicon.PHONE_INDEX for p in pron):
            lex.setdefault(word.upper(), []).append(pron)
    return lex


def units(words, lexicon):
    """The output units of `words` with each word's first pronunciation, or
    None when a word has none."""
    out = []
    for w in words.split():
        prons = lexicon.get(w)
        if not prons:
            return None
        out += [am_lexicon.PHONE_INDEX[p] for p in prons[0]]
    return out


def split(root):
    """(training, held back): the corpus's utterances of the training
    speakers and of the held-back ones."""
    held = held_back(ages(root))
    every = utterances(root)
    return [u for u in every if u[1] not in held], [u for u in every if u[1] in held]


def training_items(root, every_speaker=False):
    """(audio path, text, units, voice) of every training speaker's
    sentence, and how many were left out for want of a pronunciation. With
    `every_speaker` (another part of the corpus, none of whose speakers is
    held back: `speechocean762-test100`) every speaker's sentences train,
    voices "real:speechocean-test:SPEAKER"."""
    if every_speaker:
        said, name = utterances(root), "real:speechocean-test:%04d"
    else:
        said, name = split(root)[0], "real:speechocean:%04d"
    return labelled(said, corpus_lexicon(root), name)


def labelled(said, lexicon, voice):
    """(audio path, text, units, voice % speaker) of each (utterance id,
    speaker, words, audio path) that `lexicon` can spell, and how many it
    cannot."""
    out, missing = [], 0
    for _, spk, words, path in said:
        u = units(words, lexicon)
        if u is None:
            missing += 1
        else:
            out.append((path, words.lower(), u, voice % spk))
    return out, missing


def validation_groups(root, dictionary):
    """[(group name, [(utterance id, speaker, words lower case, path)])]:
    the held-back sentences whose every word `dictionary` holds, in groups
    of GROUP by utterance id, and how many were left out."""
    held = split(root)[1]
    kept = [(u, s, w.lower(), p) for u, s, w, p in held
            if all(x.lower() in dictionary for x in w.split())]
    groups = [("people %d" % (i // GROUP + 1), kept[i:i + GROUP])
              for i in range(0, len(kept), GROUP)]
    return groups, len(held) - len(kept)
