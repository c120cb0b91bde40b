"""Speech of other languages as the model's phones: espeak-ng spells each
text in its language (IPA, one phone from the next apart) and every IPA
phone becomes the nearest of the 39 English phones, or a few of them
(nasal vowels as vowel + N, ɲ as N Y, ts as T S). Stress and length marks
and Russian palatalisation are dropped, and a phone said twice in a row
(a geminate, espeak-ng's "l_l" of Italian "ll" or "ɲ_ɲ" of "gn", the last
phone of a word and the first of the next) is one phone. A word espeak-ng
reads in another language (its "(en)" switches) is spelled with that
language's phones, mapped by the same table.

The shared phone set (to_phones(..., shared=True)) keeps the other
languages' phones apart from the English ones instead: every IPA phone of
the table is a unit of its own (SHARED_UNITS, one list for all the
languages, its reduced and variant forms merged into it), which the model
has as extra outputs after the CTC blank, so that these speakers train the
network without blurring the English phones (am_train --extra-outputs)."""

import re
import subprocess

# IPA phone (marks below removed) -> English phones, space separated.
IPA = {
    # vowels
    "a": "AA", "ɑ": "AA", "ɒ": "AA", "ɐ": "AH", "ʌ": "AH", "ə": "AH", "e": "EY", "ɛ": "EH",
    "i": "IY", "ɪ": "IH", "o": "OW", "ɔ": "AO", "u": "UW", "ʊ": "UH", "y": "UW", "ø": "ER",
    "œ": "ER", "ɵ": "OW", "ɜ": "ER",
    # espeak-ng's reduced French vowels
    "a-": "AA", "e-": "EY", "y-": "UW", "ə-": "AH",
    # espeak-ng's Russian vowel variants and syllabic l
    "u\"": "UW", "ɪ^": "IH", "əl": "AH L",
    # nasal vowels
    "ɑ̃": "AA N", "ɛ̃": "EH N", "ɔ̃": "OW N", "œ̃": "AH N",
    # diphthongs English has, and glide + vowel
    "aɪ": "AY", "aʊ": "AW", "eɪ": "EY", "oɪ": "OY", "əʊ": "OW", "ja": "Y AA", "ju": "Y UW",
    # consonants
    "p": "P", "b": "B", "t": "T", "d": "D", "k": "K", "ɡ": "G", "f": "F", "v": "V",
    "s": "S", "ss": "S", "z": "Z", "ʃ": "SH", "ʒ": "ZH", "θ": "TH", "ð": "DH", "h": "HH",
    "x": "HH", "ɣ": "G", "β": "B", "ɕ": "SH", "ʑ": "ZH", "m": "M", "n": "N", "ŋ": "NG",
    "ɲ": "N Y", "l": "L", "ɭ": "L", "ʎ": "L Y", "r": "R", "ɾ": "R", "ɹ": "R", "ʁ": "R",
    "j": "Y", "ʝ": "Y", "w": "W", "tʃ": "CH", "dʒ": "JH", "ts": "T S", "dz": "D Z",
}
# Where a language's phone is nearer another English phone: Russian ы and
# е (espeak-ng writes ы as y).
LANGUAGE_IPA = {"ru": {"y": "IH", "e": "EH"}}
# The shared set: the table's keys as units, variants merged, composite
# phones as their parts; Russian ы (espeak-ng's y) is not the French y.
SHARED_MERGE = {"a-": "a", "e-": "e", "y-": "y", "ə-": "ə", "u\"": "u", "ɪ^": "ɪ", "ss": "s",
                "əl": "ə l", "ja": "j a", "ju": "j u"}
LANGUAGE_SHARED = {"ru": {"y": "ɨ"}}
SHARED_UNITS = sorted({u for k in IPA for u in SHARED_MERGE.get(k, k).split()} |
                      {u for t in LANGUAGE_SHARED.values() for v in t.values() for u in v.split()})
SHARED_INDEX = {u: i for i, u in enumerate(SHARED_UNITS)}
# Stress, length, palatalisation and the dental mark.
MARKS = re.compile("[ˈˌːˑʲ\u032a]")
SWITCH = re.compile(r"\([a-z-]+\)")
SEP = "_"


def table(lang, shared=False):
    if shared:
        return {**{k: SHARED_MERGE.get(k, k) for k in IPA}, **LANGUAGE_SHARED.get(lang, {})}
    return {**IPA, **LANGUAGE_IPA.get(lang, {})}


def to_phones(ipa, lang, shared=False):
    """(English phones, IPA phones outside the table) of espeak-ng's IPA
    (phones apart by SEP, words by spaces) of one text in `lang`; with
    `shared`, units of SHARED_UNITS instead of English phones."""
    tab = table(lang, shared)
    phones, unmapped, last = [], [], None
    for p in re.split(r"[\s%s]+" % SEP, SWITCH.sub(SEP, ipa)):
        p = MARKS.sub("", p)
        if not p or p == last:
            continue
        last = p
        if p not in tab:
            unmapped.append(p)
            continue
        for q in tab[p].split():
            if not phones or phones[-1] != q:
                phones.append(q)
    return phones, unmapped


def espeak_ipa(texts, voice, batch=40):
    """espeak-ng's IPA of each text, read with `voice`. Texts go to one
    espeak-ng call `batch` at a time, apart by blank lines, which its output
    keeps; a batch whose output does not come back in as many parts (a very
    long text is broken by a blank line too) is read one text a call."""
    def run(chunk):
        out = subprocess.run(["espeak-ng", "-q", "-v", voice, "--ipa", "--sep=" + SEP],
                             input="".join(t.replace("\n", " ") + "\n\n" for t in chunk),
                             capture_output=True, text=True, check=True).stdout
        return re.split(r"\n\s*\n", out.strip("\n"))

    out = []
    for i in range(0, len(texts), batch):
        chunk = texts[i:i + batch]
        got = run(chunk)
        out += got if len(got) == len(chunk) else [" ".join(run([t])) for t in chunk]
    return out
