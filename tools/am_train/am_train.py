"""Trains the English acoustic model and exports it as the engine's int8 LSTM
model.

Network: input vectors of 4 stacked 10 ms frames of the engine's 40-band
features (160 values, normalised per dimension), two LSTM layers with
projection (512 cells, 256 projection) and an output layer over the 39
phones and the CTC blank (last unit), trained with CTC. In the engine's
model layout the first layer is the unidirectional layer, the second the
forward half of the top layer; the backward half of the top layer is
present with zero weights (it outputs zeros), so the model is causal.

Exported with tools/mlp_writer (kind ubrnn-fix): gate blocks reordered to
g, i, f, o, zero peepholes, the activation ranges measured on held-out data.
"""

import argparse
import glob
import json
import math
import os
import random
import struct
import subprocess
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import am_lexicon  # noqa: E402

STACK = 4
BANDS = 40
DIM = STACK * BANDS
CELLS = 512  # defaults of --cells and --proj
PROJ = 256
BWD_CELLS = 32
INPUT_RANGE = 5.0  # normalised features are clamped to +-5 standard deviations


def load_shards(pattern):
    utts = []
    for path in sorted(glob.glob(pattern)):
        d = np.load(path)
        frames, lengths = d["frames"], d["lengths"]
        labels, label_lengths = d["labels"], d["label_lengths"]
        fo = lo = 0
        for i in range(len(lengths)):
            utts.append((frames[fo:fo + lengths[i]], labels[lo:lo + label_lengths[i]].astype(np.int64),
                         str(d["texts"][i]), str(d["voices"][i])))
            fo += lengths[i]
            lo += label_lengths[i]
    return utts


def stack(frames, offset=0, runtime=False):
    """Vectors of 4 consecutive frames from `offset`. With `runtime`, the
    last partial vector repeats the newest frame, as the engine's flush
    does, so that the vectors are exactly those the executor receives."""
    f = frames[offset:]
    n = len(f) // STACK
    if runtime and len(f) % STACK:
        pad = STACK - len(f) % STACK
        f = np.concatenate([f, np.repeat(f[-1:], pad, axis=0)])
        n += 1
    return f[:n * STACK].reshape(n, DIM)


class Model(torch.nn.Module):
    def __init__(self, mean, invstd, cells=CELLS, proj=PROJ):
        super().__init__()
        self.cells, self.proj = cells, proj
        self.register_buffer("mean", torch.tensor(mean, dtype=torch.float32))
        self.register_buffer("invstd", torch.tensor(invstd, dtype=torch.float32))
        self.lstm = torch.nn.LSTM(DIM, cells, num_layers=2, proj_size=proj, batch_first=True)
        self.out = torch.nn.Linear(proj, am_lexicon.OUTPUTS)

    def forward(self, x):
        x = ((x - self.mean) * self.invstd).clamp(-INPUT_RANGE, INPUT_RANGE)
        y, _ = self.lstm(x)
        return self.out(y)

    def activations(self, x):
        """Per layer input, cell output and projection output (for ranges)."""
        x = ((x - self.mean) * self.invstd).clamp(-INPUT_RANGE, INPUT_RANGE)
        acts = []
        inp = x
        for layer in range(2):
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


def batches(utts, max_vectors, rng, offsets=True):
    order = sorted(range(len(utts)), key=lambda i: len(utts[i][0]) + rng.random() * 20)
    out, cur, longest = [], [], 0
    for i in order:
        n = len(utts[i][0]) // STACK
        if cur and max(longest, n) * (len(cur) + 1) > max_vectors:
            out.append(cur)
            cur, longest = [], 0
        cur.append(i)
        longest = max(longest, n)
    if cur:
        out.append(cur)
    rng.shuffle(out)
    return out


def make_batch(utts, idx, rng, offsets=True):
    xs, ys = [], []
    for i in idx:
        frames, labels = utts[i][0], utts[i][1]
        xs.append(torch.from_numpy(stack(frames, rng.randrange(STACK) if offsets else 0)))
        ys.append(torch.from_numpy(labels))
    lengths = torch.tensor([len(x) for x in xs])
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
    for (frames, labels, _, _), best in zip(utts, best_paths):
        err += edit_distance(greedy(best), list(labels))
        tot += len(labels)
    return err / max(tot, 1)


def float_outputs(model, utts):
    model.eval()
    outs = []
    with torch.no_grad():
        for frames, _, _, _ in utts:
            x = torch.from_numpy(stack(frames, 0, runtime=True))[None]
            outs.append(model(x)[0].numpy())
    return outs


def train(a):
    torch.manual_seed(a.seed)
    rng = random.Random(a.seed)
    torch.set_num_threads(a.threads)
    utts = load_shards(os.path.join(a.data, "train", "*.npz"))
    valid = load_shards(os.path.join(a.data, "vclean", "*.npz"))
    print("training utterances %d, validation %d" % (len(utts), len(valid)), flush=True)
    allv = np.concatenate([stack(u[0]) for u in utts[:3000]])
    mean, std = allv.mean(0), allv.std(0) + 1e-3
    model = Model(mean, 1.0 / std, a.cells, a.proj)
    opt = torch.optim.Adam(model.parameters(), lr=a.lr)
    ctc = torch.nn.CTCLoss(blank=am_lexicon.BLANK, zero_infinity=True)
    plan = [batches(utts, a.batch_vectors, rng) for _ in range(a.epochs)]
    total = sum(len(p) for p in plan)
    step, start, log = 0, time.time(), []
    for epoch in range(a.epochs):
        model.train()
        run = 0.0
        for k, idx in enumerate(plan[epoch]):
            frac = step / total
            lr = a.lr * min(1.0, (step + 1) / 200) * (0.5 * (1 + math.cos(math.pi * frac)) * 0.95 + 0.05)
            for g in opt.param_groups:
                g["lr"] = lr
            x, xl, y, yl = make_batch(utts, idx, rng)
            logp = model(x).log_softmax(-1).transpose(0, 1)
            loss = ctc(logp, y, xl, yl)
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 5.0)
            opt.step()
            run += loss.item()
            step += 1
            if k % 50 == 49:
                print("epoch %d batch %d/%d loss %.3f lr %.5f %.0f s" % (
                    epoch, k + 1, len(plan[epoch]), run / 50, lr, time.time() - start), flush=True)
                run = 0.0
        sub = valid[:150]
        per = phone_error_rate(sub, [o.argmax(1) for o in float_outputs(model, sub)])
        log.append({"epoch": epoch, "valid_per": round(per, 4), "minutes": round((time.time() - start) / 60, 1)})
        print("epoch %d validation PER %.3f (%.1f min)" % (epoch, per, (time.time() - start) / 60), flush=True)
    torch.save(model.state_dict(), os.path.join(a.work, "model.pt"))
    with open(os.path.join(a.work, "train_log.json"), "w") as f:
        json.dump({"epochs": log, "utterances": len(utts), "seed": a.seed, "threads": a.threads,
                   "cells": a.cells, "proj": a.proj, "lr": a.lr,
                   "batch_vectors": a.batch_vectors}, f, indent=1)
    return model


def ranges(model, utts):
    """Activation ranges on held-out speech: a high quantile of |value|, not
    the single largest value, so one outlier does not waste resolution."""
    vals = {k: [] for k in ["m0", "h0", "m1", "h1"]}
    with torch.no_grad():
        for frames, _, _, _ in utts:
            x = torch.from_numpy(stack(frames, 0, runtime=True))[None]
            acts = model.activations(x)
            for layer in range(2):
                vals["m%d" % layer].append(acts[layer][1].abs().flatten().numpy())
                vals["h%d" % layer].append(acts[layer][2].abs().flatten().numpy())
    r = {}
    for k, v in vals.items():
        v = np.concatenate(v)
        r[k] = float(min(v.max(), np.quantile(v, 0.99995) * 1.05))
    r["m0"] = min(r["m0"], 1.0)
    r["m1"] = min(r["m1"], 1.0)
    return r


def export(model, r, out_dir, writer, model_path):
    os.makedirs(out_dir, exist_ok=True)
    cells, proj = model.cells, model.proj
    sd = {k: v.detach().numpy().astype(np.float32) for k, v in model.state_dict().items()}
    save = lambda name, v: np.save(os.path.join(out_dir, name + ".npy"), np.ascontiguousarray(v, dtype=np.float32))
    save("mean", sd["mean"])
    save("var", sd["invstd"])
    save("pri", np.zeros(am_lexicon.OUTPUTS))
    order = lambda w: np.concatenate([w[2 * cells:3 * cells], w[0:cells], w[cells:2 * cells], w[3 * cells:]])
    for layer, base in enumerate(["lstmp1_", "ublstmp_fwd_"]):
        save(base + "w_gifo_x_", order(sd["lstm.weight_ih_l%d" % layer]))
        save(base + "w_gifo_r_", order(sd["lstm.weight_hh_l%d" % layer]))
        save(base + "bias_", order(sd["lstm.bias_ih_l%d" % layer] + sd["lstm.bias_hh_l%d" % layer]))
        save(base + "w_projection_", sd["lstm.weight_hr_l%d" % layer])
        for p in ["peephole_i_c_", "peephole_f_c_", "peephole_o_c_"]:
            save(base + p, np.zeros(cells))
    # The backward half: zero weights, so its output is zero.
    base = "ublstmp_bwd_"
    save(base + "w_gifo_x_", np.zeros((4 * BWD_CELLS, proj)))
    save(base + "w_gifo_r_", np.zeros((4 * BWD_CELLS, proj)))
    save(base + "bias_", np.zeros(4 * BWD_CELLS))
    save(base + "w_projection_", np.zeros((proj, BWD_CELLS)))
    for p in ["peephole_i_c_", "peephole_f_c_", "peephole_o_c_"]:
        save(base + p, np.zeros(BWD_CELLS))
    w = np.zeros((am_lexicon.OUTPUTS, 2 * proj), dtype=np.float32)
    w[:, :proj] = sd["out.weight"]
    save("softmax_weight_", w)
    save("softmax_bias_", sd["out.bias"])
    # Per layer record (projection output, input, cell output), then the
    # output layer's input.
    save("max_d", np.array([r["h0"], INPUT_RANGE, r["m0"], r["h1"], r["h0"], r["m1"],
                            r["h1"], r["h0"], 1.0, r["h1"]]))
    subprocess.run([writer, "--kind", "ubrnn-fix", "--in", out_dir, "--out", model_path], check=True)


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


def agreement(model, utts, scores_tool, model_path):
    """Frame-wise best-output agreement of the int8 model run by the engine
    with the float model, and the phone error rates of both."""
    vectors = [stack(u[0], 0, runtime=True) for u in utts]
    floats = float_outputs(model, utts)
    ints = engine_scores(scores_tool, model_path, vectors)
    same = total = 0
    fbest, ibest = [], []
    for f, q in zip(floats, ints):
        n = min(len(f), len(q))
        fb, ib = f[:n].argmax(1), q[:n, :am_lexicon.OUTPUTS].argmax(1)
        same += int(np.sum(fb == ib))
        total += n
        fbest.append(fb)
        ibest.append(ib)
    return {"frames": total, "agreement": round(same / max(total, 1), 4),
            "float_per": round(phone_error_rate(utts, fbest), 4),
            "int8_per": round(phone_error_rate(utts, ibest), 4),
            "lengths_equal": all(len(f) == len(q) for f, q in zip(floats, ints))}


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--data", required=True, help="folder with train/, vclean/, vnoisy/ shards")
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True, help="the exported model file")
    ap.add_argument("--mlp-writer", required=True)
    ap.add_argument("--epochs", type=int, default=7)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--batch-vectors", type=int, default=3200)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--seed", type=int, default=47)
    ap.add_argument("--cells", type=int, default=CELLS)
    ap.add_argument("--proj", type=int, default=PROJ)
    ap.add_argument("--scores-tool", help="am_scores: check the int8 model against the float one")
    ap.add_argument("--export-only", action="store_true")
    ap.add_argument("--random-init", action="store_true",
                    help="export an untrained model (checks the export path)")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    if a.random_init:
        torch.manual_seed(a.seed)
        model = Model(np.zeros(DIM), np.full(DIM, 0.2), a.cells, a.proj)
    elif a.export_only:
        model = Model(np.zeros(DIM), np.ones(DIM), a.cells, a.proj)
        model.load_state_dict(torch.load(os.path.join(a.work, "model.pt")))
    else:
        model = train(a)
    model.eval()
    valid = load_shards(os.path.join(a.data, "vclean", "*.npz"))
    r = ranges(model, valid[:40])
    print("ranges", r, flush=True)
    export(model, r, os.path.join(a.work, "npy"), a.mlp_writer, a.out)
    if a.scores_tool:
        check = agreement(model, valid[:100], a.scores_tool, a.out)
        print("int8 against float:", check, flush=True)
        with open(os.path.join(a.work, "agreement.json"), "w") as f:
            json.dump(check, f, indent=1)


if __name__ == "__main__":
    main()
