"""The pronunciation dictionary (CMUdict as Debian ships it) and the phone
set of the acoustic model: 39 phones, output unit i for phone PHONES[i], the
CTC blank last (output unit 39), where the decoder and the result assembler
expect their blank and silence outputs. PHONES is en_resources' kPhones in
upper case (the package's tests/test_lexicon.py checks the two)."""

import os

DICT_PATHS = ["/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"]

PHONES = """AA AE AH AO AW AY B CH D DH EH ER EY F G HH IH IY JH K L M N NG OW OY P R S SH T
TH UH UW V W Y Z ZH""".split()
BLANK = len(PHONES)
OUTPUTS = len(PHONES) + 1
PHONE_INDEX = {p: i for i, p in enumerate(PHONES)}


def find_dict(path=None):
    for p in ([path] if path else []) + DICT_PATHS:
        if p and os.path.exists(p):
            return p
    raise SystemExit("no pronunciation dictionary: install pocketsphinx-en-us (its CMUdict file)"
                     " or name the file with --dict")


def load(path=None):
    """word -> list of pronunciations (lists of phone names), in file order."""
    words = {}
    with open(find_dict(path), encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            word = parts[0].lower()
            if word.endswith(")") and "(" in word:
                word = word[:word.index("(")]
            phones = [p.rstrip("012").upper() for p in parts[1:]]
            if all(p in PHONE_INDEX for p in phones):
                words.setdefault(word, []).append(phones)
    return words


def sentence_phones(text, lexicon, letter_names=None, british=False):
    """Output units of a sentence with each word's first pronunciation, or
    None when a word is missing. With `letter_names` (am_text's table), a
    word written as one capital letter is that letter's name; Z is "zed"
    for a `british` voice."""
    out = []
    for w in text.split():
        if letter_names and len(w) == 1 and w.isupper():
            name = "Z EH D" if british and w == "Z" else letter_names[w]
            out += [PHONE_INDEX[p] for p in name.split()]
            continue
        prons = lexicon.get(w.lower())
        if not prons:
            return None
        out += [PHONE_INDEX[p] for p in prons[0]]
    return out
