"""The convolutional front end (--conv): the rows it makes against a plain
loop reference of the engine's convolution stack, the same rows for an
utterance alone and padded in a batch, and a network over stacked frames
taken under a new front end."""

import numpy as np
import pytest

torch = pytest.importorskip("torch")

from am_train.training import am_train  # noqa: E402

BANDS = am_train.BANDS


def front(seed, channels=(3, 4, 2, 8)):
    torch.manual_seed(seed)
    f = am_train.ConvFront(*channels)
    with torch.no_grad():
        for p in f.parameters():
            p.normal_(0, 0.4)
    return f.eval()


def conv_loops(x, w, b, pad_t):
    """Direct sums over a (channels, bands, time) array, kernel (out, in,
    bands, time), no padding across the bands, pad_t zero frames at each
    end of the time axis."""
    c_in, nb, nt = x.shape
    out, _, kb, kt = w.shape
    xp = np.zeros((c_in, nb, nt + 2 * pad_t))
    xp[:, :, pad_t:pad_t + nt] = x
    y = np.zeros((out, nb - kb + 1, nt + 2 * pad_t - kt + 1))
    for o in range(out):
        for i in range(y.shape[1]):
            for t in range(y.shape[2]):
                y[o, i, t] = (w[o] * xp[:, i:i + kb, t:t + kt]).sum() + b[o]
    return y


def reference_rows(f, frames):
    """The engine's stack over the whole utterance as its description has
    it: four zero frames at each end, the leaky rectifier after every
    convolution, 2 x 2 max pooling cut at the edge and starting from 0,
    every (channel, band) with the even times and then with the odd times
    stacked into channels, the 1 x 1 convolution; rows 1 .. T - 2."""
    leaky = lambda v: np.where(v > 0, v, v * am_train.RELU_SLOPE)
    p = {k: v.detach().numpy().astype(np.float64) for k, v in f.state_dict().items()}
    z = np.zeros((1, BANDS, len(frames) + 8))
    z[0, :, 4:4 + len(frames)] = frames.T
    a = leaky(conv_loops(z, p["conv1.weight"], p["conv1.bias"], 1))
    c, nb, nt = a.shape
    pooled = np.zeros((c, (nb + 1) // 2, (nt + 1) // 2))
    for i in range(pooled.shape[1]):
        for t in range(pooled.shape[2]):
            pooled[:, i, t] = np.maximum(a[:, 2 * i:2 * i + 2, 2 * t:2 * t + 2].max((1, 2)), 0)
    a = leaky(conv_loops(pooled, p["conv2.weight"], p["conv2.bias"], 1))
    a = leaky(conv_loops(a, p["conv3.weight"], p["conv3.bias"], 1))
    c, nb, nt = a.shape
    stacked = np.zeros((nt // 2, 2 * c * nb))
    for t in range(nt // 2):
        for odd in range(2):
            for ch in range(c):
                for i in range(nb):
                    stacked[t, odd * c * nb + ch * nb + i] = a[ch, i, 2 * t + odd]
    rows = leaky(stacked @ p["low.weight"].T + p["low.bias"])
    return rows[1:-1]


@pytest.mark.parametrize("frames,seed", [(4, 1), (12, 2), (36, 3)])
def test_rows_equal_the_plain_reference(frames, seed):
    f = front(seed)
    x = np.random.default_rng(seed).normal(0, 1.5, (frames, BANDS))
    with torch.no_grad():
        got = f(torch.tensor(x, dtype=torch.float32)[None])[0].numpy()
    want = reference_rows(f, x)
    assert got.shape == (frames // 4, 8) == want.shape
    np.testing.assert_allclose(got, want, atol=2e-4)


def test_an_utterance_alone_and_padded_in_a_batch_give_the_same_rows():
    f = front(5)
    rng = np.random.default_rng(5)
    lengths = [8, 52, 20, 100]
    utts = [torch.tensor(rng.normal(0, 1.5, (n, BANDS)), dtype=torch.float32) for n in lengths]
    batch = torch.nn.utils.rnn.pad_sequence(utts, batch_first=True)
    with torch.no_grad():
        together = f(batch)
        for n, u, rows in zip(lengths, utts, together):
            alone = f(u[None])[0]
            assert alone.shape[0] == n // 4
            assert torch.allclose(rows[:n // 4], alone, atol=1e-5)


def test_a_stacked_network_under_a_new_front_end():
    torch.manual_seed(9)
    stacked = am_train.Model(np.arange(4 * BANDS, dtype=np.float32) % BANDS,
                             np.full(4 * BANDS, 0.3), 4, 2, 32, 16)
    conv = (2, 3, 2, 32)
    model = am_train.with_front(stacked, conv, 4)
    assert model.shape()["conv"] == list(conv) and model.step == 4 and model.stack == 1
    np.testing.assert_array_equal(model.mean.numpy(), np.arange(BANDS))
    sd, new = stacked.state_dict(), model.state_dict()
    for name, v in new.items():
        if name.startswith("lstm.") and name != "lstm.weight_ih_l0" or name.startswith("out."):
            assert torch.equal(v, sd[name]), name
    assert new["lstm.weight_ih_l0"].shape == (4 * 32, 32)
    # How the training processes rebuild it, and its inputs: whole rows.
    again = am_train.Model.of_shape(model.shape())
    again.load_state_dict(new)
    frames = np.zeros((43, BANDS), dtype=np.float32)
    assert model.inputs(frames, 2).shape == (40, BANDS)
    with torch.no_grad():
        assert again.eval()(torch.from_numpy(model.inputs(frames))[None]).shape == (1, 10, 40)
    with pytest.raises(SystemExit):
        am_train.with_front(model, (2, 3, 2, 64), 4)
