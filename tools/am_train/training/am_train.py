"""Trains the English acoustic model and exports it as the engine's int8 LSTM
model.

Network: input vectors of K stacked 10 ms frames of the engine's 40-band
features (K x 40 values, normalised per dimension; K is the engine's
wftr_param_mlp_in, --stack), L LSTM layers with projection (--layers,
--cells, --proj) and an output layer over the 39 phones and the CTC blank
(last unit), trained with CTC; with --context, context-dependent units of
the phones after the blank (am_context). In the engine's model layout the
first L - 1 layers are the unidirectional layers, the last the forward half
of the top layer; the backward half of the top layer is present with zero
weights (it outputs zeros), so the model is causal.

Training perturbs every utterance's features afresh each time it is seen
(frequency warping as a different vocal tract gives it, masked bands and
short masked stretches of time) and drops out between the LSTM layers, so
that the network learns speech rather than the voices it hears. A
checkpoint after every epoch lets a stopped run go on where it stopped.

The output layer's values are kept near log posteriors (self-normalised: the
training adds a penalty on the square of each frame's log-sum-exp to the CTC
loss), since the engine's executor has no softmax. The engine turns them
into scores with the model's prior vector ("pri") and its prior factor f
and acoustic scale s, both at the engine's defaults (read from its key list):
score_u = (output_u + f * pri_u) * s. The export makes that score

    score_u = scale * (log p(u | x) - weight * log prior_u) + offset

scaled likelihoods (posterior over phone prior) as a hybrid decoder takes
them: the output layer is multiplied by scale / s and pri_u is
(-scale * weight * log prior_u + offset) / (f * s). The priors are the mean
posteriors of the model over training speech. A correct phone then gains
score over its frames and a wrong one loses it, which is what the grammar
decoder's one-best check asks of every stretch of one unit.

Exported with tools/mlp_writer (kind ubrnn-fix): gate blocks reordered to
g, i, f, o, zero peepholes, the activation ranges measured on held-out data.
"""

import argparse
import json
import math
import os
import random
import struct
import subprocess
import time

import numpy as np
import torch

from ..common import am_checkpoint, am_engine, am_lexicon
from ..sources import am_ipa, am_synth
from . import am_context

BANDS = 40
STACK = 4  # defaults of --stack, --layers, --cells and --proj
LAYERS = 2
CELLS = 512
PROJ = 256
BWD_CELLS = 32
# The convolutional front end (--conv) as the engine's convolutional
# executor runs it: three convolutions over (band, time) with kernels of 7 x
# 3, 5 x 3 and 3 x 3 (no padding across the bands, one zero frame at each
# end of the time axis), max pooling of 2 x 2 after the first, the leaky
# rectifier after each; then the bands and pairs of pooled frames stacked
# into channels and a 1 x 1 convolution (also rectified) making one input
# vector of the first LSTM layer per four frames. An utterance runs whole,
# with ZERO_FRAMES zero frames before and after it and its frame count cut
# to a multiple of four: its rows 1 .. T - 2 are then exactly those the
# engine's windows give.
CONV_KERNELS = ((7, 3), (5, 3), (3, 3))
RELU_SLOPE = 0.1
ZERO_FRAMES = 4
CONV_FRAMES = 4  # frames per output row of the front end
# The range of the first convolution's int16 input in the export. The engine
# adds its int16 products in four saturating int32 lanes (one per fourth
# kernel row, six of the 21 rows in one): with the frames clamped at
# INPUT_RANGE, a range of 16 keeps every lane below 2^31 (6 x 32767 x 32768 x
# 5 / 16), where a range of INPUT_RANGE would let loud frames saturate.
CONV_INPUT_RANGE = 16.0
TIGHT_SHARE = 1.0 / 3  # training copies cut tight at the first and last sound
INPUT_RANGE = 5.0  # normalised features are clamped to +-5 standard deviations
# The engine's defaults of wmlp_param_acmodel_prior_factor and
# wmlp_param_acmodel_scale, with which the exported scores are meant.
ENGINE_PRIOR_FACTOR = am_engine.engine_default("wmlp_param_acmodel_prior_factor")
ENGINE_SCALE = am_engine.engine_default("wmlp_param_acmodel_scale")


def stack(frames, k, offset=0, runtime=False):
    """Vectors of `k` consecutive frames from `offset`. With `runtime`, the
    last partial vector repeats the newest frame, as the engine's flush
    does, so that the vectors are exactly those the executor receives."""
    f = frames[offset:]
    n = len(f) // k
    if runtime and len(f) % k:
        pad = k - len(f) % k
        f = np.concatenate([f, np.repeat(f[-1:], pad, axis=0)])
        n += 1
    return f[:n * k].reshape(n, k * BANDS)


def model_inputs(shape, frames, offset=0, runtime=False):
    """The input vectors of a model of `shape` (Model.shape()) for an
    utterance's frames from `offset`: stacked (stack()), or for the
    convolutional front end the frames, as many as make whole rows (the
    engine's last incomplete row is not trained on)."""
    if not shape.get("conv"):
        return stack(frames, shape["stack"], offset, runtime)
    f = frames[offset:]
    return np.ascontiguousarray(f[:len(f) // CONV_FRAMES * CONV_FRAMES])


def cut_tight(frames, rng, renormalise=True):
    """The frames from the first to the last loud one (total energy over
    the bands within 35 dB of the loudest frame's; the features are natural
    logs), with 0 to 20 ms left at each end, their mean removed again (unless
    not `renormalise`: frames before normalisation, normalised by the
    caller), as the front end's mean removal gives it for a recording cut at
    the first and last sound: the network learns to give the last phone
    before the stream ends."""
    top = frames.max(1, keepdims=True)
    energy = top[:, 0] + np.log(np.exp(frames - top).sum(1))
    loud = np.nonzero(energy > energy.max() - 3.5 * np.log(10.0))[0]
    if len(loud) < 10:
        return frames
    a = max(0, loud[0] - rng.randint(0, 2))
    b = min(len(frames), loud[-1] + 1 + rng.randint(0, 2))
    f = frames[a:b]
    return f - f.mean(0) if renormalise else f


def perturb(frames, rng, raw=None):
    """A training copy of an utterance's 10 ms frames: a third of them cut
    tight (cut_tight), the bands warped as a vocal tract longer or shorter
    by up to 12% moves the formants (piecewise linear, the edges kept), two
    stretches of up to 4 bands and up to two stretches of up to 40 ms set
    to the mean. With the frames before normalisation (`raw`), the cut and
    the warping are made on them and the engine's normalisation after
    (am_engine.normalise), as the front end would normalise such speech."""
    if raw is not None:
        f = cut_tight(raw, rng, False) if rng.random() < TIGHT_SHARE else raw
    else:
        f = cut_tight(frames, rng) if rng.random() < TIGHT_SHARE else frames
    if rng.random() < 0.8:
        f = am_engine.warp_bands(f, rng.uniform(0.88, 1.12))
    else:
        f = f.copy()
    if raw is not None:
        f = am_engine.normalise(f)
    for _ in range(2):
        width = rng.randint(0, 4)
        at = rng.randint(0, BANDS - width)
        f[:, at:at + width] = 0.0
    for _ in range(rng.randint(0, 2)):
        width = rng.randint(1, 4)
        if len(f) > 10 * width:
            at = rng.randint(0, len(f) - width)
            f[at:at + width] = 0.0
    return f.astype(np.float32)


class ConvFront(torch.nn.Module):
    """The convolutional front end (CONV_KERNELS): normalised frames (batch,
    time, bands), time a multiple of four, to rows (batch, time / 4, row)."""

    def __init__(self, c1, c2, c3, row):
        super().__init__()
        (k1, t1), (k2, t2), (k3, t3) = CONV_KERNELS
        self.conv1 = torch.nn.Conv2d(1, c1, (k1, t1), padding=(0, t1 // 2))
        self.conv2 = torch.nn.Conv2d(c1, c2, (k2, t2), padding=(0, t2 // 2))
        self.conv3 = torch.nn.Conv2d(c2, c3, (k3, t3), padding=(0, t3 // 2))
        self.width = ((BANDS - k1 + 1) + 1) // 2 - k2 + 1 - k3 + 1
        self.low = torch.nn.Linear(2 * c3 * self.width, row)

    def parts(self, x):
        """Every input of the stack's steps: the window (batch, 1, bands,
        time + 8), then the inputs of conv2, conv3, the 1 x 1 convolution
        (stacked, batch x rows x channels) and the rows."""
        leaky = lambda v: torch.nn.functional.leaky_relu(v, RELU_SLOPE)
        z = torch.nn.functional.pad(x, (0, 0, ZERO_FRAMES, ZERO_FRAMES)).transpose(1, 2)[:, None]
        a = leaky(self.conv1(z))
        # The engine's int8 pooling starts from the smallest positive value,
        # so what it passes on is never negative.
        p = torch.nn.functional.max_pool2d(a, 2, ceil_mode=True).clamp(min=0.0)
        b = leaky(self.conv2(p))
        c = leaky(self.conv3(b))
        n = c.shape[-1] // 2
        even = c[..., 0:2 * n:2].reshape(c.shape[0], -1, n)
        odd = c[..., 1:2 * n:2].reshape(c.shape[0], -1, n)
        s = torch.cat([even, odd], 1).transpose(1, 2)
        rows = leaky(self.low(s))[:, 1:-1]
        return z, p, b, s, rows

    def forward(self, x):
        return self.parts(x)[-1]


class Model(torch.nn.Module):
    """LSTM layers with projection over vectors of `stack` frames, or (with
    `conv`, the channels of the three convolutions and the row size) over
    the rows of the convolutional front end; the output layer over the top
    layer's projection."""

    def __init__(self, mean, invstd, stack=STACK, layers=LAYERS, cells=CELLS, proj=PROJ,
                 dropout=0.0, outputs=am_lexicon.OUTPUTS, conv=None, units=None):
        super().__init__()
        # Context-dependent units (am_context) after the blank, if any.
        self.units = am_context.Units(units) if units else None
        if self.units:
            outputs = self.units.outputs
        self.stack, self.layers, self.cells, self.proj = stack, layers, cells, proj
        self.conv = tuple(conv) if conv else None
        # Frames per output vector; the engine stacks `stack` frames per input.
        self.step = CONV_FRAMES if self.conv else stack
        self.register_buffer("mean", torch.tensor(mean, dtype=torch.float32))
        self.register_buffer("invstd", torch.tensor(invstd, dtype=torch.float32))
        self.front = ConvFront(*self.conv) if self.conv else None
        inputs = self.conv[3] if self.conv else stack * BANDS
        self.lstm = torch.nn.LSTM(inputs, cells, num_layers=layers, proj_size=proj,
                                  batch_first=True, dropout=dropout)
        self.out = torch.nn.Linear(proj, outputs)

    def shape(self):
        shape = {"stack": self.stack, "layers": self.layers, "cells": self.cells,
                 "proj": self.proj}
        if self.out.out_features != am_lexicon.OUTPUTS:
            shape["outputs"] = self.out.out_features
        if self.conv:
            shape["conv"] = list(self.conv)
        if self.units:
            shape["units"] = [list(u) for u in self.units.units]
        return shape

    @staticmethod
    def of_shape(shape):
        dim = BANDS if shape.get("conv") else shape["stack"] * BANDS
        return Model(np.zeros(dim), np.ones(dim), shape["stack"], shape["layers"],
                     shape["cells"], shape["proj"],
                     outputs=shape.get("outputs", am_lexicon.OUTPUTS), conv=shape.get("conv"),
                     units=shape.get("units"))

    def phones(self, best):
        """Output indices as phone indices (the blank as itself)."""
        return self.units.phone[best] if self.units else best

    def labelled(self, utts):
        """`utts` with their phone labels as this model's outputs."""
        if not self.units:
            return utts
        return [(u[0], self.units.relabel(u[1])) + tuple(u[2:]) for u in utts]

    def inputs(self, frames, offset=0, runtime=False):
        return model_inputs(self.shape(), frames, offset, runtime)

    def normalised(self, x):
        return ((x - self.mean) * self.invstd).clamp(-INPUT_RANGE, INPUT_RANGE)

    def features(self, x):
        """What the first LSTM layer reads."""
        x = self.normalised(x)
        return self.front(x) if self.conv else x

    def forward(self, x):
        y, _ = self.lstm(self.features(x))
        return self.out(y)

    def activations(self, x):
        """Per layer input, cell output and projection output (for ranges)."""
        x = self.features(x)
        acts = []
        inp = x
        for layer in range(self.layers):
            w_ih = getattr(self.lstm, "weight_ih_l%d" % layer)
            w_hh = getattr(self.lstm, "weight_hh_l%d" % layer)
            b = getattr(self.lstm, "bias_ih_l%d" % layer) + getattr(self.lstm, "bias_hh_l%d" % layer)
            w_hr = getattr(self.lstm, "weight_hr_l%d" % layer)
            h = torch.zeros(x.shape[0], self.proj)
            c = torch.zeros(x.shape[0], self.cells)
            ms, hs = [], []
            for t in range(x.shape[1]):
                g = inp[:, t] @ w_ih.T + h @ w_hh.T + b
                i, f, gg, o = g.chunk(4, 1)
                c = torch.sigmoid(f) * c + torch.sigmoid(i) * torch.tanh(gg)
                m = torch.sigmoid(o) * torch.tanh(c)
                h = m @ w_hr.T
                ms.append(m)
                hs.append(h)
            m_all, h_all = torch.stack(ms, 1), torch.stack(hs, 1)
            acts.append((inp, m_all, h_all))
            inp = h_all
        return acts


def widen(model, cells, seed):
    """`model` with `cells` LSTM cells a layer instead of its own, computing
    the same: the new cells' gate weights are small and random, their
    projection columns zero, so that training starts from the model as it
    was and brings the new cells in."""
    old = model.cells
    if cells == old:
        return model
    if cells < old:
        raise SystemExit("--cells %d: the --init model has %d; it can only widen" % (cells, old))
    wide = Model(model.mean.numpy(), model.invstd.numpy(), model.stack, model.layers, cells,
                 model.proj, conv=model.conv)
    gen = torch.Generator().manual_seed(seed)
    sd, wsd = model.state_dict(), wide.state_dict()
    for name in wsd:
        if name.startswith("front."):
            wsd[name] = sd[name]
    for layer in range(model.layers):
        for kind in ["weight_ih", "weight_hh", "bias_ih", "bias_hh"]:
            name = "lstm.%s_l%d" % (kind, layer)
            w = 0.01 * torch.randn(wsd[name].shape, generator=gen)
            for g in range(4):
                w[g * cells:g * cells + old] = sd[name][g * old:(g + 1) * old]
            wsd[name] = w
        name = "lstm.weight_hr_l%d" % layer
        w = torch.zeros(model.proj, cells)
        w[:, :old] = sd[name]
        wsd[name] = w
    wsd["out.weight"], wsd["out.bias"] = sd["out.weight"], sd["out.bias"]
    wide.load_state_dict(wsd)
    return wide


def weight_mean(model, other, weight):
    """The network whose every weight is (1 - `weight`) x `model`'s plus
    `weight` x `other`'s: both of one shape, e.g. a network and the one its
    training started from, so that the mean keeps part of what each knows."""
    if model.shape() != other.shape():
        raise SystemExit("the networks to average have the shapes %s and %s" % (
            model.shape(), other.shape()))
    mean = Model.of_shape(model.shape())
    theirs = other.state_dict()
    mean.load_state_dict({k: (1.0 - weight) * v + weight * theirs[k] if v.is_floating_point()
                          else v for k, v in model.state_dict().items()})
    return mean


def with_outputs(model, outputs, seed):
    """`model` with `outputs` output units: the first ones (at least the
    English phones and the blank) as they were; added units start near off
    (small random weights, bias -4), so the English outputs' posteriors
    hardly move; fewer units cut the last ones."""
    shape = dict(model.shape(), outputs=outputs)
    new = Model.of_shape(shape)
    sd = {k: v for k, v in model.state_dict().items() if not k.startswith("out.")}
    keep = min(outputs, model.out.out_features)
    gen = torch.Generator().manual_seed(seed)
    w = 0.01 * torch.randn(outputs, model.proj, generator=gen)
    b = torch.full((outputs,), -4.0)
    w[:keep], b[:keep] = model.out.weight.data[:keep], model.out.bias.data[:keep]
    sd["out.weight"], sd["out.bias"] = w, b
    new.load_state_dict(sd)
    return new


def with_context(model, units):
    """`model` with the context-dependent `units` (am_context.inventory)
    after the blank. Every unit's output row starts as its phone's, and the
    bias of each of a phone's k outputs (its own included) is lowered by
    log k, so that their posteriors add up to the phone's before: the
    network computes what it did."""
    ctx = am_context.Units(units)
    new = Model.of_shape(dict(model.shape(), units=[list(u) for u in ctx.units]))
    sd = {k: v for k, v in model.state_dict().items() if not k.startswith("out.")}
    src = torch.tensor(ctx.phone)
    w, b = model.out.weight.data[src].clone(), model.out.bias.data[src].clone()
    shift = torch.zeros(ctx.outputs)
    shift[:am_lexicon.BLANK] = torch.log(torch.tensor(ctx.copies(), dtype=torch.float32))
    shift[am_lexicon.OUTPUTS:] = shift[src[am_lexicon.OUTPUTS:]]
    sd["out.weight"], sd["out.bias"] = w, b - shift
    new.load_state_dict(sd)
    return new


def with_front(model, conv, seed):
    """A model with the convolutional front end `conv` (channels of the
    three convolutions, row size) before the LSTM layers of `model` (a
    model over stacked frames): the front end and the first layer's input
    weights new and random, everything else as it was; the input
    normalisation that of one frame of the stacked vectors."""
    if model.conv:
        if tuple(conv) != model.conv:
            raise SystemExit("--conv %s: the --init model has the front end %s" % (
                ",".join(map(str, conv)), model.conv))
        return model
    torch.manual_seed(seed)
    new = Model(model.mean.numpy()[:BANDS], model.invstd.numpy()[:BANDS], 1, model.layers,
                model.cells, model.proj, outputs=model.out.out_features, conv=conv)
    sd, nsd = model.state_dict(), new.state_dict()
    for name in nsd:
        if name.startswith("lstm.") and name != "lstm.weight_ih_l0" or name.startswith("out."):
            nsd[name] = sd[name]
    new.load_state_dict(nsd)
    return new


def load_saved(path):
    """A network as this tool saves it (init.pt, epochN.pt, model.pt); a file
    that holds anything else is refused (am_checkpoint)."""
    saved = am_checkpoint.load(path)
    model = Model.of_shape(saved["shape"])
    model.load_state_dict(saved["state"])
    return model


def load_init(path):
    """A model with the weights am_scores --dump wrote from an exported
    model (gate blocks g, i, f, o there, i, f, g, o here)."""
    shapes = {}
    for line in open(os.path.join(path, "shapes.txt")):
        name, rows, cols = line.split()
        shapes[name] = (int(rows), int(cols))
    w = {n: np.fromfile(os.path.join(path, n + ".f32"), dtype="<f4").reshape(rc)
         for n, rc in shapes.items()}
    layers = sum(1 for n in w if n.endswith("_wx"))
    cells, proj = w["layer0_wr"].shape[0] // 4, w["layer0_wr"].shape[1]
    model = Model(w["mean"][0], w["var"][0], w["mean"].shape[1] // BANDS, layers, cells, proj)
    torch_order = lambda m: np.concatenate([m[cells:2 * cells], m[2 * cells:3 * cells],
                                            m[0:cells], m[3 * cells:]])
    sd = model.state_dict()
    for layer in range(layers):
        n = "layer%d_" % layer
        sd["lstm.weight_ih_l%d" % layer] = torch.tensor(torch_order(w[n + "wx"]))
        sd["lstm.weight_hh_l%d" % layer] = torch.tensor(torch_order(w[n + "wr"]))
        sd["lstm.bias_ih_l%d" % layer] = torch.tensor(torch_order(w[n + "bias"][0]))
        sd["lstm.bias_hh_l%d" % layer] = torch.zeros(4 * cells)
        sd["lstm.weight_hr_l%d" % layer] = torch.tensor(w[n + "wproj"])
    sd["out.weight"] = torch.tensor(w["out_w"])
    sd["out.bias"] = torch.tensor(w["out_b"][0])
    model.load_state_dict(sd)
    return model


def batches(utts, max_frames, rng, k):
    """Utterances of about the same length together, up to `max_frames`
    10 ms frames a batch, whatever the stacking `k`; in random order."""
    order = sorted(range(len(utts)), key=lambda i: len(utts[i][0]) + rng.random() * 20)
    out, cur, longest = [], [], 0
    for i in order:
        n = len(utts[i][0]) // k * k
        if cur and max(longest, n) * (len(cur) + 1) > max_frames:
            out.append(cur)
            cur, longest = [], 0
        cur.append(i)
        longest = max(longest, n)
    if cur:
        out.append(cur)
    rng.shuffle(out)
    return out


def make_batch(utts, idx, rng, model, augment=False):
    """The model's inputs from a random offset, perturbed with `augment`."""
    xs, ys = [], []
    for i in idx:
        frames, labels = utts[i][0], utts[i][1]
        if augment:
            frames = perturb(frames, rng, utts[i][4])
        xs.append(torch.from_numpy(model.inputs(frames, rng.randrange(model.step))))
        ys.append(torch.from_numpy(labels))
    # Output vectors: one per input vector, or one per CONV_FRAMES frames.
    lengths = torch.tensor([len(x) * model.stack // model.step for x in xs])
    x = torch.nn.utils.rnn.pad_sequence(xs, batch_first=True)
    return x, lengths, torch.cat(ys), torch.tensor([len(y) for y in ys])


def edit_distance(a, b):
    d = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        prev, d[0] = d[0], i
        for j in range(1, len(b) + 1):
            cur = min(d[j] + 1, d[j - 1] + 1, prev + (a[i - 1] != b[j - 1]))
            prev, d[j] = d[j], cur
    return d[len(b)]


def greedy(best):
    out, prev = [], -1
    for u in best:
        if u != prev and u != am_lexicon.BLANK:
            out.append(int(u))
        prev = u
    return out


def phone_error_rate(utts, best_paths):
    err = tot = 0
    for (frames, labels, *_), best in zip(utts, best_paths):
        err += edit_distance(greedy(best), list(labels))
        tot += len(labels)
    return err / max(tot, 1)


def float_outputs(model, utts):
    model.eval()
    outs = []
    with torch.no_grad():
        for frames, *_ in utts:
            x = torch.from_numpy(model.inputs(frames, 0, runtime=True))[None]
            outs.append(model(x)[0].numpy())
    return outs


def ctc_feasible(xl, y, yl):
    """Which utterances of a batch have output vectors enough for their
    labels: one per label and one more between two equal labels, and at
    least one. Torch's CTC gives the others no infinite loss to zero but
    whatever its memory held (an utterance with no vector at all), so they
    stay out of the loss."""
    repeats = torch.zeros(len(yl), dtype=torch.long)
    for i, labels in enumerate(torch.split(y, yl.tolist())):
        repeats[i] = int((labels[1:] == labels[:-1]).sum())
    return (xl >= yl + repeats) & (xl > 0)


def ctc_loss(a, ctc, logits, xl, y, yl):
    """CTC over the utterances that can be aligned (ctc_feasible) with the
    self-normalisation penalty: the squared log-sum-exp of each frame's
    outputs, so that they stay near log posteriors."""
    keep = ctc_feasible(xl, y, yl)
    if keep.all():
        loss = ctc(logits.log_softmax(-1).transpose(0, 1), y, xl, yl)
    elif keep.any():
        kept = [t for t, k in zip(torch.split(y, yl.tolist()), keep) if k]
        loss = ctc(logits[keep].log_softmax(-1).transpose(0, 1), torch.cat(kept), xl[keep],
                   yl[keep])
    else:
        loss = logits.sum() * 0.0
    if a.self_norm > 0:
        mask = torch.arange(logits.shape[1])[None, :] < xl[:, None]
        loss = loss + a.self_norm * (logits.logsumexp(-1)[mask] ** 2).mean()
    return loss


def lr_at(a, step, total):
    frac = step / total
    return a.lr * min(1.0, (step + 1) / 200) * (0.5 * (1 + math.cos(math.pi * frac)) * 0.95 + 0.05)


def validate(model, valid, epoch, start, log):
    sub = valid[:150]
    per = phone_error_rate(sub, [model.phones(o.argmax(1)) for o in float_outputs(model, sub)])
    log.append({"epoch": epoch, "valid_per": round(per, 4), "minutes": round((time.time() - start) / 60, 1)})
    print("epoch %d validation PER %.3f (%.1f min)" % (epoch, per, (time.time() - start) / 60), flush=True)


def train_network(a, model, utts, valid):
    """All layers, CTC over the stacked frames from a random offset, every
    utterance perturbed afresh, by --procs processes of --threads / --procs
    torch threads each: every batch is shared out among them and their
    gradients are averaged before each step (one exchange per step, where
    threads within one process wait on each other at every product of
    every time step). After each epoch the network, the optimiser and the
    log go to checkpoint.pt (and the network of that epoch to epochN.pt); a
    run started again over the same work folder and settings goes on after
    the last checkpoint. Returns the log; `model` holds the trained
    network."""
    import torch.multiprocessing as mp
    procs = max(1, a.procs)
    init = os.path.join(a.work, "init.pt")
    torch.save({"shape": model.shape(), "state": model.state_dict()}, init)
    rendezvous = os.path.join(a.work, "rendezvous")
    if os.path.exists(rendezvous):
        os.remove(rendezvous)
    mp.spawn(_train_worker, args=(procs, a, init, rendezvous), nprocs=procs, join=True)
    done = am_checkpoint.load(os.path.join(a.work, "checkpoint.pt"))
    model.load_state_dict(done["model"])
    return done["log"]


def saved_checkpoint(path):
    """The checkpoint a stopped run left at `path` (None when there is none);
    a file that holds anything but a checkpoint is refused (am_checkpoint)."""
    return am_checkpoint.load(path) if os.path.exists(path) else None


def _train_worker(rank, procs, a, init, rendezvous):
    import torch.distributed as dist
    torch.set_num_threads(max(1, a.threads // procs))
    if procs > 1:
        dist.init_process_group("gloo", init_method="file://" + rendezvous, rank=rank,
                                world_size=procs)
    model = load_saved(init)
    model.lstm.dropout = a.dropout
    utts = model.labelled(am_synth.load_shards(os.path.join(a.data, "train", "*.npz")))
    valid = am_synth.load_shards(os.path.join(a.data, "vclean", "*.npz")) if rank == 0 else []
    opt = torch.optim.Adam(model.parameters(), lr=a.lr)
    ctc = torch.nn.CTCLoss(blank=am_lexicon.BLANK, zero_infinity=True)
    plan_rng = random.Random(a.seed)
    plan = [batches(utts, a.batch_frames, plan_rng, model.step) for _ in range(a.epochs)]
    total = sum(len(p) for p in plan)
    step, first, elapsed, log = 0, 0, 0.0, []
    ckpt = os.path.join(a.work, "checkpoint.pt")
    settings = dict(model.shape(), epochs=a.epochs, seed=a.seed, lr=a.lr, count=len(utts),
                    batch_frames=a.batch_frames, dropout=a.dropout, front_epochs=a.front_epochs)
    c = saved_checkpoint(ckpt)
    if c is not None:
        if c["settings"] == settings:
            model.load_state_dict(c["model"])
            opt.load_state_dict(c["opt"])
            step, first, elapsed, log = c["step"], c["epoch"] + 1, c["elapsed"], c["log"]
            if rank == 0:
                print("going on after epoch %d" % c["epoch"], flush=True)
    start = time.time() - elapsed
    for epoch in range(first, a.epochs):
        rng = random.Random((a.seed * 1000 + epoch) * 64 + rank)
        torch.manual_seed((a.seed * 1000 + epoch) * 64 + rank)
        model.train()
        # The first --front-epochs train only the new front end and the
        # first layer's input weights, so the LSTM layers taken from --init
        # see inputs like their own before they move.
        for name, p in model.named_parameters():
            p.requires_grad_(epoch >= a.front_epochs or name.startswith("front.") or
                             name == "lstm.weight_ih_l0")
        run = 0.0
        for k, idx in enumerate(plan[epoch]):
            for g in opt.param_groups:
                g["lr"] = lr_at(a, step, total)
            mine = idx[rank::procs]
            opt.zero_grad()
            if mine:
                x, xl, y, yl = make_batch(utts, mine, rng, model, augment=True)
                loss = ctc_loss(a, ctc, model(x), xl, y, yl) * (len(mine) * procs / len(idx))
                loss.backward()
                run += loss.item()
            if procs > 1:
                for p in model.parameters():
                    if p.grad is None:
                        p.grad = torch.zeros_like(p)
                    dist.all_reduce(p.grad)
                    p.grad /= procs
            torch.nn.utils.clip_grad_norm_(model.parameters(), 5.0)
            opt.step()
            step += 1
            if k % 50 == 49 and rank == 0:
                print("epoch %d batch %d/%d loss %.3f %.0f s" % (
                    epoch, k + 1, len(plan[epoch]), run / 50, time.time() - start), flush=True)
                run = 0.0
        if rank == 0:
            validate(model, valid, epoch, start, log)
            torch.save({"shape": model.shape(), "state": model.state_dict()},
                       os.path.join(a.work, "epoch%d.pt" % epoch))
            torch.save({"settings": settings, "model": model.state_dict(),
                        "opt": opt.state_dict(), "step": step, "epoch": epoch,
                        "elapsed": time.time() - start, "log": log}, ckpt + ".tmp")
            os.replace(ckpt + ".tmp", ckpt)
        if procs > 1:
            dist.barrier()
    if procs > 1:
        dist.destroy_process_group()


_TOP_MODEL = None


def _tops_init(state):
    global _TOP_MODEL
    torch.set_num_threads(1)
    _TOP_MODEL = Model.of_shape(state["shape"])
    _TOP_MODEL.load_state_dict(state["sd"])
    _TOP_MODEL.eval()


def _tops_of(frames):
    with torch.no_grad():
        x = torch.from_numpy(_TOP_MODEL.inputs(frames, 0, runtime=True))[None]
        return _TOP_MODEL.lstm(_TOP_MODEL.features(x))[0][0].numpy()


def lstm_outputs(model, utts, jobs):
    """The LSTM layers' outputs of every utterance, by `jobs` processes."""
    import multiprocessing
    state = {"shape": model.shape(), "sd": model.state_dict()}
    with multiprocessing.get_context("fork").Pool(jobs, _tops_init, (state,)) as pool:
        return [torch.from_numpy(t) for t in pool.map(_tops_of, [u[0] for u in utts], chunksize=8)]


def train_output_layer(a, model, utts, valid, rng):
    """Only the output layer, over the LSTM layers' outputs computed once
    (the LSTM layers stay as they are: those of --init). First the part of
    each frame's log-sum-exp that is linear in the layer's input is taken
    off every output (least squares over training frames): the same shift
    for all outputs, so the posteriors stay as they are. Then CTC with the
    self-normalisation penalty trains the layer on."""
    start, log = time.time(), []
    model.eval()
    tops = lstm_outputs(model, utts, a.threads)
    vsub = valid[:150]
    vtops = lstm_outputs(model, vsub, a.threads)
    print("LSTM outputs of %d utterances, %.0f s" % (len(utts), time.time() - start), flush=True)
    with torch.no_grad():
        h = torch.cat(tops[:1000]).double()
        lse = (h @ model.out.weight.double().T + model.out.bias.double()).logsumexp(-1)
        x = torch.cat([h, torch.ones(len(h), 1, dtype=torch.float64)], 1)
        coef = torch.linalg.lstsq(x, lse[:, None]).solution[:, 0]
        print("log-sum-exp deviation %.2f, %.2f after the shift" % (
            float(lse.std()), float((lse - x @ coef).std())), flush=True)
        model.out.weight -= coef[:-1].float()[None, :]
        model.out.bias -= float(coef[-1])
    opt = torch.optim.Adam(model.out.parameters(), lr=a.lr)
    ctc = torch.nn.CTCLoss(blank=am_lexicon.BLANK, zero_infinity=True)
    plan = [batches(utts, a.batch_frames, rng, model.step) for _ in range(a.epochs)]
    total = sum(len(p) for p in plan)
    step = 0
    for epoch in range(a.epochs):
        run = 0.0
        for idx in plan[epoch]:
            for g in opt.param_groups:
                g["lr"] = lr_at(a, step, total)
            h = torch.nn.utils.rnn.pad_sequence([tops[i] for i in idx], batch_first=True)
            xl = torch.tensor([len(tops[i]) for i in idx])
            y = torch.cat([torch.from_numpy(utts[i][1]) for i in idx])
            yl = torch.tensor([len(utts[i][1]) for i in idx])
            loss = ctc_loss(a, ctc, model.out(h), xl, y, yl)
            opt.zero_grad()
            loss.backward()
            opt.step()
            run += loss.item()
            step += 1
        with torch.no_grad():
            outs = [model.out(t).numpy() for t in vtops]
            lse = np.concatenate([np.log(np.exp(o - o.max(1, keepdims=True)).sum(1)) + o.max(1)
                                  for o in outs])
        per = phone_error_rate(vsub, [model.phones(o.argmax(1)) for o in outs])
        log.append({"epoch": epoch, "valid_per": round(per, 4),
                    "minutes": round((time.time() - start) / 60, 1)})
        print("epoch %d loss %.3f validation PER %.3f log-sum-exp %.2f +- %.2f (%.1f min)" % (
            epoch, run / len(plan[epoch]), per, lse.mean(), lse.std(),
            (time.time() - start) / 60), flush=True)
    return log


def train(a):
    torch.manual_seed(a.seed)
    rng = random.Random(a.seed)
    torch.set_num_threads(a.threads)
    utts = am_synth.load_shards(os.path.join(a.data, "train", "*.npz"))
    valid = am_synth.load_shards(os.path.join(a.data, "vclean", "*.npz"))
    print("training utterances %d, validation %d" % (len(utts), len(valid)), flush=True)
    if a.init:
        model = load_saved(a.init) if a.init.endswith(".pt") else load_init(a.init)
        if a.conv:
            model = with_front(model, a.conv, a.seed)
        if a.cells is not None:
            model = widen(model, a.cells, a.seed)
    else:
        allv = np.concatenate([stack(u[0], 1 if a.conv else a.stack) for u in utts[:3000]])
        mean, std = allv.mean(0), allv.std(0) + 1e-3
        model = Model(mean, 1.0 / std, 1 if a.conv else a.stack, a.layers, a.cells or CELLS,
                      a.proj, a.dropout, conv=a.conv)
    if a.extra_outputs:
        model = with_outputs(model, am_lexicon.OUTPUTS + a.extra_outputs, a.seed)
    if a.context and not model.units:
        model = with_context(model, am_context.inventory([u[1] for u in utts], a.context))
        print("context-dependent units: %d" % len(model.units.units), flush=True)
    utts = model.labelled(utts)
    top = max((int(u[1].max()) for u in utts if len(u[1])), default=0)
    if top >= model.out.out_features:
        raise SystemExit("the training shards use output unit %d, the network has %d outputs "
                         "(shards of am_real_data --shared-phones need --extra-outputs %d)"
                         % (top, model.out.out_features, len(am_ipa.SHARED_UNITS)))
    if a.output_only:
        log = train_output_layer(a, model, utts, valid, rng)
    else:
        log = train_network(a, model, utts, valid)
    if a.extra_outputs:
        model = with_outputs(model, am_lexicon.OUTPUTS, a.seed)
    torch.save({"shape": model.shape(), "state": model.state_dict()},
               os.path.join(a.work, "model.pt"))
    with open(os.path.join(a.work, "train_log.json"), "w") as f:
        json.dump(dict(model.shape(), epochs=log, utterances=len(utts), seed=a.seed,
                       threads=a.threads, init=a.init_name or a.init, output_only=a.output_only,
                       lr=a.lr, self_norm=a.self_norm, dropout=a.dropout,
                       extra_outputs=a.extra_outputs, front_epochs=a.front_epochs,
                       batch_frames=a.batch_frames), f, indent=1)
    return model


def ranges(model, utts):
    """Activation ranges on held-out speech: a high quantile of |value|, not
    the single largest value, so one outlier does not waste resolution."""
    vals = {"%s%d" % (k, l): [] for k in "mh" for l in range(model.layers)}
    if model.conv:
        vals.update({k: [] for k in ["conv2", "conv3", "low", "rows"]})
    with torch.no_grad():
        for frames, *_ in utts:
            x = torch.from_numpy(model.inputs(frames, 0, runtime=True))[None]
            if model.conv:
                parts = model.front.parts(model.normalised(x))[1:]
                for k, v in zip(["conv2", "conv3", "low", "rows"], parts):
                    vals[k].append(v.abs().flatten().numpy())
            acts = model.activations(x)
            for layer in range(model.layers):
                vals["m%d" % layer].append(acts[layer][1].abs().flatten().numpy())
                vals["h%d" % layer].append(acts[layer][2].abs().flatten().numpy())
    r = {}
    for k, v in vals.items():
        v = np.concatenate(v)
        r[k] = float(min(v.max(), np.quantile(v, 0.99995) * 1.05))
    for layer in range(model.layers):
        r["m%d" % layer] = min(r["m%d" % layer], 1.0)
    return r


def priors(model, utts, jobs):
    """The mean posterior of every output over the frames of `utts`, and how
    far the outputs are from log posteriors (the frames' log-sum-exp)."""
    total = np.zeros(model.out.out_features)
    lse = []
    with torch.no_grad():
        outs = [model.out(t).numpy() for t in lstm_outputs(model, utts, jobs)]
    for o in outs:
        o = o.astype(np.float64)
        m = np.log(np.sum(np.exp(o - o.max(1, keepdims=True)), 1)) + o.max(1)
        total += np.exp(o - m[:, None]).sum(0)
        lse.append(m)
    lse = np.concatenate(lse)
    return total / total.sum(), {"lse_mean": round(float(lse.mean()), 3),
                                 "lse_std": round(float(lse.std()), 3)}


def calibration(prior, weight, scale, offset):
    """The output layer's multiplier and the pri vector that make the
    engine's scores scale * (log posterior - weight * log prior) + offset."""
    pri = (-scale * weight * np.log(np.maximum(prior, 1e-6)) + offset) / (
        ENGINE_PRIOR_FACTOR * ENGINE_SCALE)
    return scale / ENGINE_SCALE, pri


def export_front(model, save):
    """The front end's variables as the writer's cldnn kinds name them:
    convolution rows over (input channel, band, time), the stacked channels
    in the engine's order, batch normalisation that leaves the values as
    they are, and the channel counts of the stages."""
    sd = {k[len("front."):]: v.detach().numpy().astype(np.float32)
          for k, v in model.state_dict().items() if k.startswith("front.")}
    c1, c2, c3, row = model.conv
    stacked = 2 * c3 * model.front.width
    for name, key, c in [("conv1", "conv1", c1), ("conv2", "conv2", c2), ("conv3", "conv3", c3),
                         ("conv_low", "low", row)]:
        save(name + "_weight", sd[key + ".weight"].reshape(c, -1))
        save(name + "_bias", sd[key + ".bias"])
    for name, c in [("bn1", c1), ("bn2", c2), ("bn3", c3), ("bn_low", row)]:
        for k, v in enumerate([np.ones(c), np.zeros(c), np.zeros(c), np.ones(c), np.ones(1)]):
            save("%s_weight%d" % (name, k), v)
    save("fea_in", np.array([1, c1, c2, c3, stacked]))
    save("fea_out", np.array([c1, c2, c3, stacked, row]))


def export(model, r, out_dir, writer, model_path, out_mult=1.0, pri=None, max_d=None,
           writer_args=()):
    """Writes the network as the model writer's variables to `out_dir` and
    the model through the writer (with `writer_args` added). The activation
    ranges are those of `r` (as ranges() measures them), or `max_d` as given,
    in the writer's order."""
    os.makedirs(out_dir, exist_ok=True)
    cells, proj = model.cells, model.proj
    sd = {k: v.detach().numpy().astype(np.float32) for k, v in model.state_dict().items()}
    save = lambda name, v: np.save(os.path.join(out_dir, name + ".npy"), np.ascontiguousarray(v, dtype=np.float32))
    save("mean", sd["mean"])
    save("var", sd["invstd"])
    save("pri", np.zeros(model.out.out_features) if pri is None else pri)
    order = lambda w: np.concatenate([w[2 * cells:3 * cells], w[0:cells], w[cells:2 * cells], w[3 * cells:]])
    top = model.layers - 1
    for layer in range(model.layers):
        base = "ublstmp_fwd_" if layer == top else "lstmp%d_" % (layer + 1)
        save(base + "w_gifo_x_", order(sd["lstm.weight_ih_l%d" % layer]))
        save(base + "w_gifo_r_", order(sd["lstm.weight_hh_l%d" % layer]))
        save(base + "bias_", order(sd["lstm.bias_ih_l%d" % layer] + sd["lstm.bias_hh_l%d" % layer]))
        save(base + "w_projection_", sd["lstm.weight_hr_l%d" % layer])
        for p in ["peephole_i_c_", "peephole_f_c_", "peephole_o_c_"]:
            save(base + p, np.zeros(cells))
    # The backward half, over the output of the layer below the top: zero
    # weights, so its output is zero.
    base = "ublstmp_bwd_"
    save(base + "w_gifo_x_", np.zeros((4 * BWD_CELLS, proj)))
    save(base + "w_gifo_r_", np.zeros((4 * BWD_CELLS, proj)))
    save(base + "bias_", np.zeros(4 * BWD_CELLS))
    save(base + "w_projection_", np.zeros((proj, BWD_CELLS)))
    for p in ["peephole_i_c_", "peephole_f_c_", "peephole_o_c_"]:
        save(base + p, np.zeros(BWD_CELLS))
    w = np.zeros((model.out.out_features, 2 * proj), dtype=np.float32)
    w[:, :proj] = sd["out.weight"] * out_mult
    names = ("convout_weight", "convout_bias") if model.conv else ("softmax_weight_",
                                                                   "softmax_bias_")
    save(names[0], w)
    save(names[1], sd["out.bias"] * out_mult)
    # With the front end first the input ranges of its four convolutions;
    # then per layer record (projection output, input, cell output), the
    # backward half's (its input the output of the layer below the top),
    # then the output layer's input.
    h = lambda layer: r["h%d" % layer]
    if model.conv:
        export_front(model, save)
    if max_d is None:
        max_d = [CONV_INPUT_RANGE, r["conv2"], r["conv3"], r["low"]] if model.conv else []
        for layer in range(model.layers):
            first = r["rows"] if model.conv else INPUT_RANGE
            max_d += [h(layer), first if layer == 0 else h(layer - 1), r["m%d" % layer]]
        max_d += [h(top), h(top - 1), 1.0, h(top)]
    save("max_d", np.array(max_d))
    kind = "cldnn-fix" if model.conv else "ubrnn-fix"
    subprocess.run([writer, "--kind", kind, "--in", out_dir, "--out", model_path,
                    *writer_args], check=True)


def engine_scores(scores_tool, model_path, vectors):
    """Score vectors of the exported model through the engine's executor
    (am_scores), one list entry per utterance."""
    buf = bytearray()
    for v in vectors:
        buf += struct.pack("<ii", v.shape[0], v.shape[1]) + np.ascontiguousarray(v, np.float32).tobytes()
    data = subprocess.run([scores_tool, model_path], input=bytes(buf), stdout=subprocess.PIPE,
                          check=True).stdout
    out, pos = [], 0
    for _ in vectors:
        rows, cols = struct.unpack_from("<ii", data, pos)
        pos += 8
        out.append(np.frombuffer(data, np.int16, rows * cols, pos).reshape(rows, cols))
        pos += rows * cols * 2
    return out


def posterior_order(scores, pri):
    """The engine's int16 scores (prior factor and acoustic scale at their
    defaults) with the prior taken out again: in the order of the model's
    outputs, so that their best is the float model's best."""
    return scores[:, :len(pri)] / (256.0 * ENGINE_SCALE) - ENGINE_PRIOR_FACTOR * pri


def agreement(model, utts, scores_tool, model_path, pri):
    """Frame-wise best-output agreement of the int8 model run by the engine
    with the float model, the phone error rates of both, and the range of
    the engine's scores (which must stay well inside int16)."""
    vectors = [model.inputs(u[0], 0, runtime=True) for u in utts]
    floats = float_outputs(model, utts)
    ints = engine_scores(scores_tool, model_path, vectors)
    same = total = 0
    fbest, ibest = [], []
    cols = len(pri)
    low = min(int(q[:, :cols].min()) for q in ints) / 256.0
    high = max(int(q[:, :cols].max()) for q in ints) / 256.0
    for f, q in zip(floats, ints):
        n = min(len(f), len(q))
        fb, ib = f[:n].argmax(1), posterior_order(q[:n], pri).argmax(1)
        same += int(np.sum(fb == ib))
        total += n
        fbest.append(model.phones(fb))
        ibest.append(model.phones(ib))
    return {"frames": total, "agreement": round(same / max(total, 1), 4),
            "float_per": round(phone_error_rate(utts, fbest), 4),
            "int8_per": round(phone_error_rate(utts, ibest), 4),
            "lengths_equal": all(len(f) == len(q) for f, q in zip(floats, ints)),
            "score_min": round(low, 2), "score_max": round(high, 2)}


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--data", required=True, help="folder with train/, vclean/, vnoisy/ shards")
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True, help="the exported model file")
    ap.add_argument("--mlp-writer", required=True)
    ap.add_argument("--epochs", type=int, default=7)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--batch-frames", type=int, default=12800,
                    help="10 ms frames of a batch (padding included)")
    ap.add_argument("--threads", type=int, default=4, help="torch threads in all")
    ap.add_argument("--procs", type=int, default=3,
                    help="training processes sharing the threads (data parallel)")
    ap.add_argument("--seed", type=int, default=47)
    ap.add_argument("--stack", type=int, default=STACK,
                    help="10 ms frames per input vector (the engine's wftr_param_mlp_in)")
    ap.add_argument("--layers", type=int, default=LAYERS, help="LSTM layers (2 to 7)")
    ap.add_argument("--cells", type=int,
                    help="LSTM cells a layer (default %d; with --init, more than the init "
                    "model's widens it)" % CELLS)
    ap.add_argument("--proj", type=int, default=PROJ, help="projection size (a multiple of 32)")
    ap.add_argument("--conv", type=lambda v: [int(x) for x in v.split(",")],
                    help="C1,C2,C3,ROW: the convolutional front end with these channels and "
                    "rows of ROW values (the engine's convolutional model kind, run with "
                    "wftr_param_mlp_in = 1)")
    ap.add_argument("--dropout", type=float, default=0.1,
                    help="dropout between the LSTM layers in training")
    ap.add_argument("--front-epochs", type=int, default=0,
                    help="with --conv and --init: epochs at the start that train only the new "
                    "front end and the first layer's input weights")
    ap.add_argument("--init", help="start from the weights am_scores --dump wrote, or from "
                    "a network this tool saved (model.pt, epochN.pt)")
    ap.add_argument("--init-name", help="what --init was dumped from (for the record)")
    ap.add_argument("--output-only", action="store_true",
                    help="train only the output layer (on top of the --init model's LSTM layers)")
    ap.add_argument("--extra-outputs", type=int, default=0,
                    help="output units after the CTC blank, trained and then cut before the "
                    "export (am_real_data --shared-phones labels: len(am_ipa.SHARED_UNITS))")
    ap.add_argument("--context", type=int, default=0,
                    help="context-dependent output units (am_context): a phone with the broad "
                    "classes of its neighbours gets an output of its own when the training "
                    "labels have at least this many of it; written with the model as .units")
    ap.add_argument("--self-norm", type=float, default=0.1,
                    help="weight of the squared log-sum-exp penalty")
    ap.add_argument("--prior-weight", type=float, default=1.6,
                    help="power of the prior the posteriors are divided by")
    ap.add_argument("--score-scale", type=float, default=1.5,
                    help="scale of the scores (log scaled likelihoods)")
    ap.add_argument("--score-offset", type=float, default=8.0,
                    help="added to every score")
    ap.add_argument("--scores-tool", help="am_scores: check the int8 model against the float one")
    ap.add_argument("--export-only", action="store_true")
    ap.add_argument("--mean-with", help="with --export-only: export the weighted mean of "
                    "model.pt and this network of the same shape (a network this tool saved, "
                    "e.g. the run's init.pt)")
    ap.add_argument("--mean-weight", type=float, default=0.5,
                    help="the --mean-with network's weight in the mean")
    ap.add_argument("--random-init", action="store_true",
                    help="export an untrained model (checks the export path)")
    a = ap.parse_args()
    if not 2 <= a.layers <= 7 or a.proj % 32 or a.stack < 1:
        ap.error("the engine runs 2 to 7 LSTM layers, projections of a multiple of 32")
    if a.context and a.extra_outputs:
        ap.error("--context and --extra-outputs both add outputs after the blank")
    if a.mean_with and not a.export_only:
        ap.error("--mean-with averages the networks of an export (--export-only)")
    if not 0.0 <= a.mean_weight <= 1.0:
        ap.error("--mean-weight is between 0 and 1")
    if a.conv and (len(a.conv) != 4 or min(a.conv) < 1):
        ap.error("--conv takes four positive counts: C1,C2,C3,ROW")
    os.makedirs(a.work, exist_ok=True)
    if a.random_init:
        torch.manual_seed(a.seed)
        dim = BANDS if a.conv else a.stack * BANDS
        model = Model(np.zeros(dim), np.full(dim, 0.2), 1 if a.conv else a.stack, a.layers,
                      a.cells or CELLS, a.proj, conv=a.conv)
    elif a.export_only:
        model = load_saved(os.path.join(a.work, "model.pt"))
        if a.mean_with:
            model = weight_mean(model, load_saved(a.mean_with), a.mean_weight)
    else:
        model = train(a)
    model.eval()
    valid = am_synth.load_shards(os.path.join(a.data, "vclean", "*.npz"))
    r = ranges(model, valid[:40])
    print("ranges", r, flush=True)
    prior_path = os.path.join(a.work, "priors.json")
    if a.random_init:
        prior, norm = np.full(am_lexicon.OUTPUTS, 1.0 / am_lexicon.OUTPUTS), {}
    elif os.path.exists(prior_path) and a.export_only:
        saved = json.load(open(prior_path))
        prior, norm = np.array(saved["prior"]), saved["normalisation"]
    else:
        train_utts = am_synth.load_shards(os.path.join(a.data, "train", "*.npz"))
        prior, norm = priors(model, random.Random(a.seed).sample(train_utts,
                                                                  min(400, len(train_utts))),
                             a.threads)
    out_mult, pri = calibration(prior, a.prior_weight, a.score_scale, a.score_offset)
    with open(prior_path, "w") as f:
        json.dump({"prior": [float(p) for p in prior], "normalisation": norm,
                   "prior_weight": a.prior_weight, "score_scale": a.score_scale,
                   "score_offset": a.score_offset}, f, indent=1)
    phones = np.delete(prior, am_lexicon.BLANK)
    print("priors: blank %.3f, phones %.4f-%.4f; log-sum-exp %s" % (
        prior[am_lexicon.BLANK], phones.min(), phones.max(), norm), flush=True)
    export(model, r, os.path.join(a.work, "npy"), a.mlp_writer, a.out, out_mult, pri)
    if model.units:
        # The resources' triphone table and state map are made from this
        # (en_resources --units).
        with open(os.path.splitext(a.out)[0] + ".units", "w") as f:
            f.write(model.units.text())
    if a.scores_tool:
        check = agreement(model, valid[:100], a.scores_tool, a.out, pri)
        print("int8 against float:", check, flush=True)
        with open(os.path.join(a.work, "agreement.json"), "w") as f:
            json.dump(check, f, indent=1)


if __name__ == "__main__":
    main()
