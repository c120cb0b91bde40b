"""Context-dependent output units (--context): the inventory and labels of
generated phone sequences against a plain count, the units file read back,
and a network given units computing the phones' posteriors it did."""

import collections

import numpy as np
import pytest

from am_train.common import am_lexicon
from am_train.training import am_context

CLASS_NAME = {p: name for name, phones in am_context.CLASSES for p in phones}


def context_of(seq, j):
    """(phone, left class name, right class name) by hand."""
    name = lambda k: CLASS_NAME[am_lexicon.PHONES[seq[k]].lower()] if 0 <= k < len(seq) else "sil"
    return int(seq[j]), name(j - 1), name(j + 1)


def sequences(seed, count=400):
    rng = np.random.default_rng(seed)
    # Skewed phone frequencies, so that some contexts are common and some rare.
    p = rng.dirichlet(np.full(am_lexicon.BLANK, 0.3))
    return [rng.choice(am_lexicon.BLANK, size=rng.integers(1, 12), p=p) for _ in range(count)]


@pytest.mark.parametrize("seed,min_count", [(1, 1), (2, 3), (3, 25)])
def test_units_and_labels_against_a_plain_count(seed, min_count):
    seqs = sequences(seed)
    counts = collections.Counter(context_of(s, j) for s in seqs for j in range(len(s)))
    units = am_context.Units(am_context.inventory(seqs, min_count))
    named = [(c, am_context.CLASSES[l][0], am_context.CLASSES[r][0]) for c, l, r in units.units]
    assert set(named) == {k for k, n in counts.items() if n >= min_count}
    assert units.outputs == am_lexicon.OUTPUTS + len(named)
    output = {k: am_lexicon.OUTPUTS + i for i, k in enumerate(named)}
    for s in seqs:
        got = units.relabel(s)
        assert list(got) == [output.get(context_of(s, j), int(s[j])) for j in range(len(s))]
        assert list(units.phone[got]) == list(s)
    # The units file gives the same units back.
    again = am_context.Units.parse(units.text())
    assert again.units == units.units and again.outputs == units.outputs


def test_units_file_refuses_outputs_out_of_order_and_other_classes():
    text = am_context.Units([(3, 1, 2), (5, 0, 0)]).text()
    for bad in [text.replace("unit 41 ", "unit 42 "), text.replace(" ng hh\n", " ng\n")]:
        with pytest.raises(ValueError):
            am_context.Units.parse(bad)


def test_copies_count_every_phone_once_more_per_unit():
    units = am_context.Units([(3, 1, 2), (3, 0, 0), (7, 4, 4)])
    n = units.copies()
    assert n[3] == 3 and n[7] == 2 and n.sum() == am_lexicon.BLANK + 3


def test_network_with_units_keeps_the_phone_posteriors():
    torch = pytest.importorskip("torch")
    from am_train.training import am_train
    torch.manual_seed(4)
    dim = 2 * am_train.BANDS
    model = am_train.Model(np.full(dim, 10.0), np.full(dim, 0.3), 2, 2, 32, 16)
    with torch.no_grad():
        for p in model.parameters():
            p.normal_(0, 0.3)
    seqs = sequences(5)
    cd = am_train.with_context(model, am_context.inventory(seqs, 2))
    again = am_train.Model.of_shape(cd.shape())  # how the training processes rebuild it
    again.load_state_dict(cd.state_dict())
    assert again.units.units == cd.units.units
    x = torch.randn(2, 30, model.stack * am_train.BANDS) * 3 + 10
    with torch.no_grad():
        before = model.eval()(x).softmax(-1)
        after = again.eval()(x).softmax(-1)
        summed = torch.zeros_like(before).index_add_(-1, torch.tensor(cd.units.phone), after)
        assert torch.allclose(summed, before, atol=1e-5)
    utts = [(None, s, "text", "voice", None) for s in seqs[:5]]
    assert [list(u[1]) for u in cd.labelled(utts)] == [list(cd.units.relabel(s)) for s in seqs[:5]]
    assert model.labelled(utts) is utts
