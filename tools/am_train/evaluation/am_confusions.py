"""Where a model hears wrong: from an am_compare run's results (results.json)
on the sets whose grammars offer each word beside its near-alike words
(people-near, keywords-near), the words heard in place of the words said,
per engine column and noise condition, the phones that differ between
them (by an alignment of their first pronunciations), the voiced and
unvoiced stops among those (t/d, p/b, k/g) counted apart, and how often
the real training speech holds each word of a confused pair (the
transcripts of the recorded corpora and the games' training speakers; the
synthesised speech is not counted).

    python3 -m am_train.evaluation.am_confusions --results build/cmp/results.json \\
        --corpora ../shared/corpora --manifest build/games/manifest.tsv"""

import argparse
import collections
import json
import os

from ..common import am_lexicon
from ..sources import am_speechocean
from ..sources.games import am_game_speech

SETS = ("people-near", "keywords-near")
STOPS = [("T", "D"), ("P", "B"), ("K", "G")]


def align(a, b):
    """The substitutions of the fewest-edit alignment of two phone lists
    [(said, heard)], insertions and deletions as (phone, None) and (None,
    phone)."""
    n, m = len(a), len(b)
    d = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        d[i][0] = i
    for j in range(m + 1):
        d[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
    out, i, j = [], n, m
    while i or j:
        if i and j and d[i][j] == d[i - 1][j - 1] + (a[i - 1] != b[j - 1]):
            if a[i - 1] != b[j - 1]:
                out.append((a[i - 1], b[j - 1]))
            i, j = i - 1, j - 1
        elif i and d[i][j] == d[i - 1][j] + 1:
            out.append((a[i - 1], None))
            i -= 1
        else:
            out.append((None, b[j - 1]))
            j -= 1
    return out[::-1]


def word_confusions(files, results, column, sets=SETS):
    """{condition: Counter((word said, word heard))} of `column`: each
    place of a sentence of `sets` whose word came back another, where the
    result has as many words as was said (the chain grammars' results do;
    an empty result is counted as ("", "") once per sentence)."""
    out = collections.defaultdict(collections.Counter)
    for i, f in enumerate(files):
        got = results.get(column, {}).get(str(i))
        if f["set"] not in sets or got is None:
            continue
        cond = f.get("noise", "clean")
        said, heard = f["want"].split(), got.split()
        if not heard:
            out[cond]["", ""] += 1
            continue
        if len(said) != len(heard):
            continue
        for s, h in zip(said, heard):
            if s != h:
                out[cond][s, h] += 1
    return out


def stop_confusions(pairs, lexicon):
    """Counter((said, heard)) of the stops of STOPS swapped with their
    voiced or unvoiced partner over `pairs` (Counter((word said, word
    heard)) of word_confusions), each weighted by its count."""
    out = collections.Counter()
    partners = {a: b for x, y in STOPS for a, b in ((x, y), (y, x))}
    for (s, h), n in pairs.items():
        if not s or s not in lexicon or h not in lexicon:
            continue
        for a, b in align(lexicon[s][0], lexicon[h][0]):
            if a in partners and partners[a] == b:
                out[a, b] += n
    return out


def training_words(corpora, manifest=None):
    """Counter(word) of the real training speech's transcripts: the
    training speakers of speechocean762-train, every speaker of
    speechocean762-test100 and speech-commands-450, and the games' clips of
    the speakers that are not held out."""
    words = collections.Counter()
    root = os.path.join(corpora, "speechocean762-train")
    if os.path.isdir(root):
        for _, _, w, _ in am_speechocean.split(root)[0]:
            words.update(w.lower().split())
    for name in ("speechocean762-test100", "speech-commands-450"):
        text = os.path.join(corpora, name, "text")
        if os.path.isfile(text):
            for _, w in am_speechocean._table(text):
                words.update(w.lower().split())
    if manifest and os.path.isfile(manifest):
        rows = am_game_speech.read_manifest(manifest)
        held = am_game_speech.held_out_speakers(rows)
        for r in rows:
            if r["speaker"] not in held and not r.get("reason"):
                words.update(r["words"].lower().split())
    return words


def report(files, results, columns, lexicon, words, top=15):
    """Markdown lines: per column and condition the most frequent
    confusions with each word's count in the training speech, and the stop
    swaps."""
    lines = []
    for c in columns:
        conf = word_confusions(files, results, c)
        for cond in sorted(conf, key=lambda x: (x != "clean", x)):
            pairs = conf[cond]
            empty = pairs.pop(("", ""), 0)
            lines += ["### %s, %s" % (c, cond), "",
                      "%d words heard as another, %d sentences with nothing matched." % (
                          sum(pairs.values()), empty), "",
                      "| said | heard | times | said in training | heard in training |",
                      "| --- | --- | --- | --- | --- |"]
            for (s, h), n in pairs.most_common(top):
                lines.append("| %s | %s | %d | %d | %d |" % (s, h, n, words[s], words[h]))
            stops = stop_confusions(pairs, lexicon)
            lines += ["", "Stops heard as their partner: " + (", ".join(
                "%s as %s %d" % (a, b, stops[a, b]) for x, y in STOPS
                for a, b in ((x, y), (y, x))) if stops else "none") + ".", ""]
    return lines


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--results", required=True)
    ap.add_argument("--column", action="append", help="engine columns (default: all but "
                    "PocketSphinx's)")
    ap.add_argument("--dict", default=am_lexicon.DICT_PATHS[0])
    ap.add_argument("--corpora", required=True, help="the folder of the recorded corpora")
    ap.add_argument("--manifest", help="the games' manifest (am_game_speech score)")
    ap.add_argument("--top", type=int, default=15)
    a = ap.parse_args(argv)
    with open(a.results) as f:
        run = json.load(f)
    columns = a.column or [c for c in run["results"] if c != "PocketSphinx"]
    lexicon = am_lexicon.load(a.dict)
    print("\n".join(report(run["files"], run["results"], columns, lexicon,
                           training_words(a.corpora, a.manifest), a.top)))


if __name__ == "__main__":
    main()
