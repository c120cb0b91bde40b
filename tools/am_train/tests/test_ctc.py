"""The training loss over batches with utterances that cannot be aligned:
those stay out, and the loss is that of the others, each computed alone."""

import types

import numpy as np
import pytest

torch = pytest.importorskip("torch")

from am_train.common import am_lexicon  # noqa: E402
from am_train.training import am_train  # noqa: E402


def plain_feasible(xl, labels):
    need = len(labels) + sum(1 for a, b in zip(labels, labels[1:]) if a == b)
    return xl > 0 and xl >= need


def test_feasible_against_a_plain_count():
    rng = np.random.default_rng(6)
    for _ in range(50):
        yl = rng.integers(0, 6, 8)
        labels = [list(rng.integers(0, 3, n)) for n in yl]  # few phones: many repeats
        xl = rng.integers(0, 10, 8)
        got = am_train.ctc_feasible(torch.tensor(xl), torch.tensor(sum(labels, []), dtype=torch.long),
                                    torch.tensor(yl))
        assert list(got) == [plain_feasible(x, l) for x, l in zip(xl, labels)]


@pytest.mark.parametrize("self_norm", [0.0, 0.1])
def test_loss_leaves_out_what_cannot_be_aligned(self_norm):
    torch.manual_seed(2)
    a = types.SimpleNamespace(self_norm=self_norm)
    ctc = torch.nn.CTCLoss(blank=am_lexicon.BLANK, zero_infinity=True)
    # No vector at all, a repeat that needs one vector more than it has, and
    # two that fit.
    labels = [[4], [7, 7, 2], [1, 2, 3], [5, 6]]
    xl = torch.tensor([0, 3, 9, 12])
    yl = torch.tensor([len(l) for l in labels])
    y = torch.tensor(sum(labels, []), dtype=torch.long)
    logits = torch.randn(4, 12, am_lexicon.OUTPUTS, requires_grad=True)
    loss = am_train.ctc_loss(a, ctc, logits, xl, y, yl)
    loss.backward()
    # Each utterance that fits alone, its loss over its label count, averaged.
    ref = torch.zeros(())
    alone = logits.detach().clone().requires_grad_(True)
    for i in (2, 3):
        lp = alone[i:i + 1, :xl[i]].log_softmax(-1).transpose(0, 1)
        ref = ref + torch.nn.functional.ctc_loss(
            lp, torch.tensor(labels[i]), xl[i:i + 1], yl[i:i + 1], blank=am_lexicon.BLANK,
            reduction="sum") / len(labels[i]) / 2
    if self_norm:
        mask = torch.arange(12)[None, :] < xl[:, None]
        ref = ref + self_norm * (alone.logsumexp(-1)[mask] ** 2).mean()
    ref.backward()
    assert torch.isfinite(loss) and torch.allclose(loss, ref, atol=1e-5)
    assert torch.allclose(logits.grad, alone.grad, atol=1e-6)
    if not self_norm:
        assert logits.grad[:2].abs().sum() == 0
    # Nothing that fits: no loss from CTC, and still a graph to step through.
    short = torch.tensor([0, 1, 2, 1])
    none = am_train.ctc_loss(a, ctc, logits, short, y, yl)
    mask = torch.arange(12)[None, :] < short[:, None]
    want = self_norm * (logits.logsumexp(-1)[mask] ** 2).mean() if self_norm else 0.0
    assert float(none) == pytest.approx(float(want), abs=1e-5) and none.requires_grad
