"""Context-dependent output units.

A unit is a phone with the broad class of its left and right neighbour (the
silence class at an utterance's edges); every (phone, left class, right
class) seen at least --context times among the training labels gets an
output of its own, after the CTC blank, and the phone's own output stays for
the contexts that have none. The engine looks up every phone of a network in
context (the triphone L-C+R, across words too), so the resources need only
a triphone table and state map that send each triphone to its unit's output
(en_resources --units).

The units file:

    class NAME PHONE ...        one line per class, in class order; the
                                first is the silence class ("sil")
    unit OUTPUT PHONE LEFT RIGHT
                                one line per unit, LEFT and RIGHT class names
"""

import collections

import numpy as np

from ..common import am_lexicon

CLASSES = (
    ("sil", ("sil",)),
    ("vowel", ("aa", "ae", "ah", "ao", "aw", "ay", "eh", "er", "ey", "ih", "iy", "ow", "oy",
               "uh", "uw")),
    ("labial", ("b", "p", "m", "f", "v", "w")),
    ("coronal", ("d", "t", "n", "s", "z", "th", "dh", "l", "r", "sh", "zh", "ch", "jh", "y")),
    ("dorsal", ("g", "k", "ng", "hh")),
)
_CLASS_OF = {p: k for k, (_, phones) in enumerate(CLASSES) for p in phones}
# Class of every phone index, and of the utterance edge (index -1 -> last).
PHONE_CLASS = np.array([_CLASS_OF[p.lower()] for p in am_lexicon.PHONES] + [0])


def contexts(labels):
    """(phone, left class, right class) of every label of a phone sequence."""
    ext = np.concatenate([[-1], labels, [-1]])
    return list(zip(labels.tolist(), PHONE_CLASS[ext[:-2]].tolist(),
                    PHONE_CLASS[ext[2:]].tolist()))


def inventory(label_seqs, min_count):
    """The units with at least `min_count` tokens, in (phone, left, right)
    order: their outputs are am_lexicon.OUTPUTS on in that order."""
    counts = collections.Counter()
    for labels in label_seqs:
        counts.update(contexts(labels))
    return sorted(k for k, n in counts.items() if n >= min_count)


class Units:
    def __init__(self, units):
        self.units = [tuple(u) for u in units]
        self.index = {u: am_lexicon.OUTPUTS + i for i, u in enumerate(self.units)}
        # phone of every output (the blank's is the blank)
        self.phone = np.array(list(range(am_lexicon.OUTPUTS)) + [u[0] for u in self.units])

    @property
    def outputs(self):
        return am_lexicon.OUTPUTS + len(self.units)

    def relabel(self, labels):
        """A phone sequence as outputs."""
        return np.array([self.index.get(c, c[0]) for c in contexts(labels)], dtype=np.int64)

    def copies(self):
        """How many outputs every phone has (itself included)."""
        n = np.ones(am_lexicon.BLANK, dtype=np.int64)
        for u in self.units:
            n[u[0]] += 1
        return n

    def text(self):
        lines = ["class %s %s" % (name, " ".join(phones)) for name, phones in CLASSES]
        for u in self.units:
            lines.append("unit %d %s %s %s" % (self.index[u], am_lexicon.PHONES[u[0]].lower(),
                                               CLASSES[u[1]][0], CLASSES[u[2]][0]))
        return "\n".join(lines) + "\n"

    @staticmethod
    def parse(text):
        names = {name: k for k, (name, _) in enumerate(CLASSES)}
        phones = {p.lower(): i for i, p in enumerate(am_lexicon.PHONES)}
        units, classes = [], []
        for line in text.splitlines():
            f = line.split()
            if f and f[0] == "class":
                classes.append((f[1], tuple(f[2:])))
            if f and f[0] == "unit":
                if int(f[1]) != am_lexicon.OUTPUTS + len(units):
                    raise ValueError("units file: outputs out of order at %r" % line)
                units.append((phones[f[2]], names[f[3]], names[f[4]]))
        if classes != list(CLASSES):
            raise ValueError("units file: the classes are not these tools' (am_context.CLASSES)")
        return Units(units)
