"""Near-alike words: for a word, the dictionary words that sound most like
it (the fewest phones changed, added or dropped between their first
pronunciations, stress dropped as am_lexicon reads them), and the grammar
that offers every word of a sentence beside its near-alike words, so that
a sentence is recognised only when each of its words wins against its
neighbours ("triple" against "tripled" and "double")."""

import os
import re

import numpy as np

# Debian's wamerican list: the common American English words.
WORD_LIST = "/usr/share/dict/american-english"


def word_list(path=WORD_LIST):
    """The lower-case alphabetic words of a word list, one a line (names,
    capitalised, and words with an apostrophe left out)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        return {w for w in (line.strip() for line in f) if re.fullmatch(r"[a-z]+", w)}


def phone_distance(a, b):
    """The edit distance between two phone sequences: the fewest phones
    changed, added or dropped to make one the other."""
    prev = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        cur = [i]
        for j, y in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x != y)))
        prev = cur
    return prev[-1]


class NearIndex:
    """The words of `vocabulary` that `lexicon` spells ({word: [pronunciation,
    ...]}, each a list of phones), grouped by the phone count of their first
    pronunciation, for many look-ups of near-alike words."""

    def __init__(self, lexicon, vocabulary):
        self.lexicon = lexicon
        phones = sorted({p for w in vocabulary if lexicon.get(w) for p in lexicon[w][0]})
        self.code = {p: i + 1 for i, p in enumerate(phones)}
        groups = {}
        for w in sorted(vocabulary):
            if lexicon.get(w):
                groups.setdefault(len(lexicon[w][0]), []).append(w)
        # Per phone count: the words, their alphabetical ranks among all the
        # words, and their first pronunciations as rows of phone codes.
        rank = {w: i for i, w in enumerate(sorted(w for ws in groups.values() for w in ws))}
        self.groups = {n: (ws, np.array([rank[w] for w in ws], dtype=np.int64),
                           np.array([[self.code[p] for p in self.lexicon[w][0]] for w in ws],
                                    dtype=np.int32).reshape(len(ws), n))
                       for n, ws in groups.items()}

    def distances(self, pron, n):
        """The edit distance from `pron` to every word of phone count n, in
        the order of the group's words (one dynamic programme over all of
        them at once)."""
        words, _, rows = self.groups[n]
        a = np.array([self.code.get(p, -1) for p in pron], dtype=np.int32)
        prev = np.tile(np.arange(n + 1, dtype=np.int32), (len(words), 1))
        for i in range(1, len(a) + 1):
            cur = np.empty_like(prev)
            cur[:, 0] = i
            for j in range(1, n + 1):
                cur[:, j] = np.minimum(np.minimum(prev[:, j] + 1, cur[:, j - 1] + 1),
                                       prev[:, j - 1] + (rows[:, j - 1] != a[i - 1]))
            prev = cur
        return prev[:, n]

    def near(self, word, n=4):
        """Up to `n` words nearest to `word` by phone edit distance between
        first pronunciations, among the words whose first pronunciation has
        a phone count within one of the word's; the word itself and every
        word sharing a pronunciation with it (a homophone: the decoder could
        not tell them apart) left out. Ties go to the smaller difference in
        phone count, then to the word first in alphabetical order. [] for a
        word the lexicon does not spell."""
        prons = self.lexicon.get(word)
        if not prons or n < 1:
            return []
        pron = prons[0]
        same = {tuple(p) for p in prons}
        words, dist, diff, rank = [], [], [], []
        for count in range(max(1, len(pron) - 1), len(pron) + 2):
            if count in self.groups:
                words += self.groups[count][0]
                dist.append(self.distances(pron, count))
                diff.append(np.full(len(self.groups[count][0]), abs(count - len(pron))))
                rank.append(self.groups[count][1])
        if not words:
            return []
        out = []
        for i in np.lexsort((np.concatenate(rank), np.concatenate(diff), np.concatenate(dist))):
            w = words[i]
            if w != word and not any(tuple(p) in same for p in self.lexicon[w]):
                out.append(w)
                if len(out) == n:
                    break
        return out


def near_alike(word, lexicon, vocabulary, n=4):
    """The `n` words of `vocabulary` nearest to `word` as NearIndex.near
    chooses them."""
    return NearIndex(lexicon, vocabulary).near(word, n)


def choices(sentence, index, n=4):
    """For each word of `sentence`, the word first and then its near-alike
    words: the alternatives a grammar offers at that place."""
    return [[w] + index.near(w, n) for w in sentence.split()]


def choice_grammar(places):
    """The engine's grammar text (am_engine.engine_grammar's form) of one
    sentence with alternatives at each place: a chain of nodes from 0 to the
    final node 1, one line per alternative between two neighbours."""
    lines, at = [], 0
    for i, words in enumerate(places):
        to = 1 if i + 1 == len(places) else i + 2
        lines += ["%d\t%d\t%s\n" % (at, to, w) for w in words]
        at = to
    return "#FSA 1.0;\n" + "".join(lines) + ";\n"


def choice_jsgf(places):
    """PocketSphinx's JSGF of the same sentences as choice_grammar."""
    return "#JSGF V1.0;\ngrammar g;\npublic <s> = %s;\n" % " ".join(
        "( %s )" % " | ".join(words) for words in places)


def write_choice_grammars(work, name, places):
    """The engine's grammar (work/NAME.fsa) and PocketSphinx's
    (work/NAME.jsgf) of one sentence with alternatives; their paths."""
    g, j = os.path.join(work, name + ".fsa"), os.path.join(work, name + ".jsgf")
    with open(g, "w") as f:
        f.write(choice_grammar(places))
    with open(j, "w") as f:
        f.write(choice_jsgf(places))
    return g, j
