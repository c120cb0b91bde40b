"""Widening a trained network (--init with more --cells): the same function
at first, the new cells trainable."""

import numpy as np
import pytest

torch = pytest.importorskip("torch")

from am_train.training import am_train  # noqa: E402


def small_model(cells, seed):
    torch.manual_seed(seed)
    dim = 2 * am_train.BANDS
    model = am_train.Model(np.full(dim, 10.0), np.full(dim, 0.3), 2, 2, cells, 16)
    with torch.no_grad():
        for p in model.parameters():
            p.normal_(0, 0.3)
    return model.eval()


@pytest.mark.parametrize("old,new", [(64, 64), (64, 96), (32, 160)])
def test_widened_network_computes_the_same(old, new):
    model = small_model(old, old + new)
    wide = am_train.widen(model, new, 7).eval()
    assert wide.cells == new and wide.shape()["cells"] == new
    x = torch.randn(3, 40, model.stack * am_train.BANDS) * 3 + 10
    with torch.no_grad():
        assert torch.allclose(model(x), wide(x), atol=1e-5)


def test_new_cells_get_gradients_and_narrowing_is_refused():
    model = small_model(32, 1)
    wide = am_train.widen(model, 64, 7)
    x = torch.randn(2, 30, model.stack * am_train.BANDS) * 3 + 10
    wide(x).pow(2).sum().backward()
    for layer in range(model.layers):
        g = getattr(wide.lstm, "weight_hr_l%d" % layer).grad
        assert g[:, 32:].abs().sum() > 0
    with pytest.raises(SystemExit):
        am_train.widen(model, 16, 7)


def test_extra_outputs_leave_the_english_ones_and_are_cut_back():
    model = small_model(32, 3)
    units = am_train.am_lexicon.OUTPUTS
    more = am_train.with_outputs(model, units + 67, 5).eval()
    assert more.shape()["outputs"] == units + 67 and "outputs" not in model.shape()
    again = am_train.Model.of_shape(more.shape())  # how the training processes rebuild it
    again.load_state_dict(more.state_dict())
    x = torch.randn(2, 30, model.stack * am_train.BANDS) * 3 + 10
    with torch.no_grad():
        y, z = model(x), again.eval()(x)
        assert torch.allclose(z[..., :units], y, atol=1e-6)
        # The added units start near off: the English posteriors hardly move.
        moved = torch.log_softmax(z, -1)[..., :units] - torch.log_softmax(y, -1)
        assert moved.abs().max() < 0.1
        cut = am_train.with_outputs(more, units, 5).eval()
        assert "outputs" not in cut.shape()
        assert torch.allclose(cut(x), more(x)[..., :units], atol=1e-6)


def test_weight_mean_ends_are_the_networks_halfway_is_symmetric_other_shapes_refused():
    a, b = small_model(32, 4), small_model(32, 5)
    x = torch.randn(2, 30, a.stack * am_train.BANDS) * 3 + 10
    with torch.no_grad():
        assert torch.equal(am_train.weight_mean(a, b, 0.0).eval()(x), a(x))
        assert torch.equal(am_train.weight_mean(a, b, 1.0).eval()(x), b(x))
    # Halfway, which network is "the model" must not matter to a single bit:
    # a recipe names the run and the network it started from in either order.
    ab, ba = am_train.weight_mean(a, b, 0.5), am_train.weight_mean(b, a, 0.5)
    for k, v in ab.state_dict().items():
        assert torch.equal(v, ba.state_dict()[k]), k
        assert not torch.equal(v, a.state_dict()[k]) or k in ("mean", "invstd"), k
    with pytest.raises(SystemExit):
        am_train.weight_mean(a, small_model(64, 6), 0.5)
