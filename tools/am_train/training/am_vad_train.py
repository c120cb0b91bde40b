"""Trains the English voice activity network on the streams of am_vad_data
and exports it as the engine's "MLP_VAD" model.

The network is the module's DNN kind: the 40 filter-bank values of 11
frames (the frame and 5 on each side, 440 inputs), normalised per band
((x - mean) / std), two hidden layers of logistic units and two outputs
(speech, not speech), trained with cross-entropy on the frame labels.
Training rounds the int8 layers' weights and the hidden activations as the
exported model holds them (the gradient passed straight through), so that
the module decides as the network does. The export writes the float
variables as NumPy files and quantises them with the model writer (kind
vad-dnn). The exported model is
then run by the module's own executor on the validation streams
(am_vad_frames --model) and compared frame by frame with the network, and
the module's whole decision (am_vad_frames --segments) finds the
utterances of the validation streams, whose boundaries are compared with
the labelled ones. Prints a JSON report on the last line."""

import argparse
import glob
import hashlib
import json
import os
import struct
import subprocess
import time

import numpy as np
import torch

from ..common import am_checkpoint

CONTEXT = 5
BANDS = 40
INPUTS = BANDS * (2 * CONTEXT + 1)


def load(pattern):
    frames, labels, lengths, spans, pcm, samples = [], [], [], [], [], []
    for path in sorted(glob.glob(pattern)):
        d = np.load(path)
        frames.append(d["frames"][:, :BANDS].astype(np.float32))
        labels.append(d["labels"])
        lengths.append(d["lengths"])
        spans.append(d["spans"])
        if "pcm" in d.files:
            pcm.append(d["pcm"])
            samples.append(d["samples"])
    out = {"frames": np.concatenate(frames), "labels": np.concatenate(labels),
           "lengths": np.concatenate(lengths), "spans": np.concatenate(spans)}
    if pcm:
        out["pcm"], out["samples"] = np.concatenate(pcm), np.concatenate(samples)
    return out


def windows(data):
    """Index of the 11 frames of every window the module's DNN builder forms
    (frames c-5 .. c+5 of a stream, the first frame standing in before its
    start; the last 5 frames of a stream form none), and each window's frame."""
    rows, centre, start = [], [], 0
    for n in data["lengths"]:
        # One row per 10 ms frame; the front end's last window ends 15 ms
        # before the stream, so the last row or two hold zeros, which a few
        # windows at the end read.
        k = n
        c = np.arange(0, max(k - CONTEXT, 0))
        idx = np.clip(c[:, None] + np.arange(-CONTEXT, CONTEXT + 1)[None, :], 0, k - 1)
        rows.append(idx + start)
        centre.append(c + start)
        start += n
    return np.concatenate(rows), np.concatenate(centre)


ACT_BITS = 6  # the module's hidden activations: Q6, 0 .. 64


def weight_bits(w, b, last):
    """The fraction bits the model writer (vad-dnn) gives an int8 layer:
    from the weights' and the bias's size and from the largest row sum, which
    must stay within the executor's 16-bit accumulator."""
    def qbits(m, limit):
        return 24 if m <= 0 else int(np.floor(np.log2(limit / m)))
    l1 = float(w.abs().sum(1).max())
    room = 32767.0 / (1 << ACT_BITS) - 0.5 * w.shape[1]
    qs = 24 if l1 <= 0 else int(np.floor(np.log2(room / l1)))
    q = min(qbits(float(w.abs().max()), 127), qbits(float(b.abs().max()), 32767) - ACT_BITS, qs)
    return max(0, min(24, q)) if last else max(2, min(20, q))


def fixed(x, bits):
    """x rounded to `bits` fraction bits, the gradient passed straight."""
    return x + (torch.round(x * (1 << bits)) / (1 << bits) - x).detach()


class Net(torch.nn.Module):
    """The module's DNN as it runs it: the int8 layers' weights and the
    hidden activations are rounded as the exported model holds them
    (quantisation-aware training), so the float network and the exported
    one decide alike."""

    def __init__(self, hidden):
        super().__init__()
        self.register_buffer("mean", torch.zeros(BANDS))
        self.register_buffer("invstd", torch.ones(BANDS))
        self.l1 = torch.nn.Linear(INPUTS, hidden)
        self.l2 = torch.nn.Linear(hidden, hidden)
        self.l3 = torch.nn.Linear(hidden, 2)

    def layer(self, lin, x, last):
        with torch.no_grad():
            q = weight_bits(lin.weight, lin.bias, last)
        return torch.nn.functional.linear(x, fixed(lin.weight, q), fixed(lin.bias, q + ACT_BITS))

    def forward(self, x):  # x: (batch, 11, 40)
        x = ((x - self.mean) * self.invstd).reshape(x.shape[0], INPUTS)
        h = fixed(torch.sigmoid(self.l1(x)), ACT_BITS)
        h = fixed(torch.sigmoid(self.layer(self.l2, h, False)), ACT_BITS)
        return self.layer(self.l3, h, True)


def speech_prob(model, frames, idx, batch=8192):
    out = []
    with torch.no_grad():
        for b in range(0, len(idx), batch):
            x = torch.from_numpy(frames[idx[b:b + batch]])
            out.append(torch.softmax(model(x), 1)[:, 0].numpy())
    return np.concatenate(out) if out else np.zeros(0)


def train(a, tr, va):
    torch.manual_seed(a.seed)
    rng = np.random.default_rng(a.seed)
    model = Net(a.hidden)
    f = tr["frames"]
    if a.init:
        model.load_state_dict(am_checkpoint.load(a.init))
    else:
        model.mean.copy_(torch.from_numpy(f.mean(0)))
        model.invstd.copy_(torch.from_numpy(1.0 / (f.std(0) + 1e-3)))
    idx, centre = windows(tr)
    vidx, vcentre = windows(va)
    target = torch.from_numpy(1 - tr["labels"][centre].astype(np.int64))  # 0 speech, 1 not
    opt = torch.optim.Adam(model.parameters(), lr=a.lr)
    log, t0 = [], time.time()
    for epoch in range(a.epochs):
        order = rng.permutation(len(idx))
        model.train()
        for b in range(0, len(order), a.batch):
            pick = order[b:b + a.batch]
            x = torch.from_numpy(f[idx[pick]])
            loss = torch.nn.functional.cross_entropy(model(x), target[pick])
            opt.zero_grad()
            loss.backward()
            opt.step()
        for g in opt.param_groups:
            g["lr"] *= a.decay
        model.eval()
        p = speech_prob(model, va["frames"], vidx)
        acc = float(np.mean((p >= a.threshold) == (va["labels"][vcentre] == 1)))
        log.append({"epoch": epoch, "valid_frame_accuracy": round(acc, 4),
                    "minutes": round((time.time() - t0) / 60, 1)})
        print(json.dumps(log[-1]), flush=True)
    return model, log


def export(model, out_dir, writer, model_path, key):
    os.makedirs(out_dir, exist_ok=True)
    save = lambda name, v: np.save(os.path.join(out_dir, name + ".npy"),
                                   np.ascontiguousarray(v, dtype=np.float32))
    sd = {k: v.detach().numpy() for k, v in model.state_dict().items()}
    save("mean", sd["mean"])
    save("var", sd["invstd"])
    # Input order of the first layer: frame by frame, 40 bands each, as the
    # builder lays a window out.
    save("weights12", sd["l1.weight"])
    save("bias2", sd["l1.bias"])
    save("weights23", sd["l2.weight"])
    save("bias3", sd["l2.bias"])
    save("weights34", sd["l3.weight"])
    save("bias4", sd["l3.bias"])
    cmd = [writer, "--kind", "vad-dnn", "--in", out_dir, "--out", model_path]
    subprocess.run(cmd + (["--encrypt-key", key] if key else []), check=True)


def records(tool_args, streams):
    buf = bytearray()
    for s in streams:
        buf += struct.pack("<ii", len(s), 1) + s.astype(np.int16).tobytes()
    data = subprocess.run(tool_args, input=bytes(buf), stdout=subprocess.PIPE, check=True).stdout
    out, pos = [], 0
    for _ in streams:
        rows, cols = struct.unpack_from("<ii", data, pos)
        pos += 8
        out.append(np.frombuffer(data, np.float32, rows * cols, pos).reshape(rows, cols))
        pos += rows * cols * 4
    return out


def check(model, va, a):
    """The exported model in the module against the float network, and the
    module's segments against the labelled utterances."""
    starts = np.concatenate([[0], np.cumsum(va["samples"])])
    streams = [va["pcm"][starts[i]:starts[i + 1]] for i in range(len(va["samples"]))]
    pairs = records([a.frames_tool, "--model", a.out], streams)
    vidx, vcentre = windows(va)
    pf = speech_prob(model, va["frames"], vidx)
    # Frame c's pair in the module: the DNN builder computes every second
    # window, and the window of frame 2 (c / 2) serves frames c.
    base = np.concatenate([[0], np.cumsum(va["lengths"])])
    pm, pf_used = [], []
    for s, p in enumerate(pairs):
        lo, hi = np.searchsorted(vcentre, [base[s], base[s + 1]])
        f = pf[lo:hi]
        c = np.arange(min(len(f), len(p)))
        c = c[~np.isnan(p[c, 0])]
        ex = np.exp(p[c, :2] - p[c, :2].max(1, keepdims=True))
        pm.append(ex[:, 0] / ex.sum(1))
        pf_used.append(f[c // 2 * 2])
    pm, pf_used = np.concatenate(pm), np.concatenate(pf_used)
    agree = float(np.mean((pm >= a.threshold) == (pf_used >= a.threshold)))
    params = ["wvad_param_vad_threshold=%g" % a.threshold]
    segs = records([a.frames_tool, "--segments", a.out] + params, streams)
    errors, found = [], 0
    for s, (first, last) in enumerate(va["spans"]):
        if first < 0 or len(segs[s]) == 0:
            continue
        found += 1
        # The segment that covers most of the utterance.
        best = max(segs[s], key=lambda g: min(g[1], last) - max(g[0], first))
        errors.append((best[0] - first, best[1] - last))
    e = np.abs(np.array(errors)) if errors else np.zeros((0, 2))
    return {"frames": int(len(pm)), "int8_float_agreement": round(agree, 4),
            "streams": int(len(streams)), "streams_with_speech_found": found,
            "streams_with_one_segment": int(sum(len(g) == 1 for g in segs)),
            "start_error_frames_median": float(np.median(e[:, 0])) if len(e) else None,
            "end_error_frames_median": float(np.median(e[:, 1])) if len(e) else None,
            "start_within_10_frames": round(float(np.mean(e[:, 0] <= 10)), 4) if len(e) else None,
            "end_within_10_frames": round(float(np.mean(e[:, 1] <= 10)), 4) if len(e) else None,
            "within_10_frames": round(float(np.mean(np.all(e <= 10, 1))), 4) if len(e) else None}


def write_record(report, path, model_path):
    """The model's record: how it was made and what the checks found."""
    with open(model_path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    c = report["check"]
    pct = lambda x: "%.1f%%" % (100 * (x or 0))
    lines = [
        "# The bundled English voice activity model",
        "",
        "`en-vad.bin`: the voice activity module's DNN kind (\"MLP_VAD\", enciphered with the "
        "module's default model key): 11 frames of the module's 40 filter-bank values, two "
        "hidden layers of %d logistic units (int8, as the module runs them), outputs speech "
        "and not speech. `Kestrum.cfg` holds its settings (docs/engine.md, live streams)."
        % report["hidden"],
        "",
        "- made by `scripts/train_vad.sh` (tools/am_train: sources/am_vad_data.py, "
        "training/am_vad_train.py), seed %d" % report["seed"],
        "- trained on %d streams (%d frames of 10 ms): the acoustic model recipe's command "
        "sentences spoken by its training voices, each between silence and white, pink and "
        "brown noise (alone, in bursts, under the speech), %d epochs (%.0f minutes on %d torch "
        "threads of a shared machine), rounding weights and activations as the model holds "
        "them" % (report["train_streams"], report["train_frames"], report["epochs"],
                  report["log"][-1]["minutes"] if report["log"] else 0, report["threads"]),
        "- validation frame accuracy (held-out voices, threshold 0.7) by epoch: " + ", ".join(
            "%d: %.3f" % (e["epoch"], e["valid_frame_accuracy"]) for e in report["log"]),
        "- the exported model run by the module against the network on %d held-out frames: "
        "the decisions agree on %s" % (c["frames"], pct(c["int8_float_agreement"])),
        "- the module's whole decision on %d held-out streams (the same conditions, noise down "
        "to 5 dB under the speech): speech found in %d, exactly one segment in %d; the "
        "segment begins within 100 ms of the labelled utterance in %s and ends within "
        "100 ms in %s (median errors %s and %s frames of 10 ms)" % (
            c["streams"], c["streams_with_speech_found"], c["streams_with_one_segment"],
            pct(c.get("start_within_10_frames")), pct(c.get("end_within_10_frames")),
            c["start_error_frames_median"], c["end_error_frames_median"]),
        "- sha256: " + digest,
        ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--data", required=True, help="directory with train/ and valid/ shards")
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True, help="the exported model")
    ap.add_argument("--mlp-writer", required=True)
    ap.add_argument("--frames-tool", required=True)
    ap.add_argument("--encrypt-key", default="")
    ap.add_argument("--hidden", type=int, default=64)
    ap.add_argument("--epochs", type=int, default=6)
    ap.add_argument("--batch", type=int, default=2048)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--decay", type=float, default=0.7)
    ap.add_argument("--threshold", type=float, default=0.7)
    ap.add_argument("--threads", type=int, default=3)
    ap.add_argument("--seed", type=int, default=59)
    ap.add_argument("--record", help="write the model's record (markdown) here")
    ap.add_argument("--init", help="start from the network this file holds (torch state)")
    ap.add_argument("--export-only", action="store_true",
                    help="export and check the network that WORK/vad.pt holds, without training")
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    tr = load(os.path.join(a.data, "train", "*.npz"))
    va = load(os.path.join(a.data, "valid", "*.npz"))
    os.makedirs(a.work, exist_ok=True)
    saved = os.path.join(a.work, "vad.pt")
    if a.export_only:
        model = Net(a.hidden)
        model.load_state_dict(am_checkpoint.load(saved))
        model.eval()
        with open(os.path.join(a.work, "log.json")) as f:
            log = json.load(f)
    else:
        model, log = train(a, tr, va)
        torch.save(model.state_dict(), saved)
        with open(os.path.join(a.work, "log.json"), "w") as f:
            json.dump(log, f)
    export(model, os.path.join(a.work, "npy"), a.mlp_writer, a.out, a.encrypt_key)
    report = {"hidden": a.hidden, "epochs": a.epochs, "seed": a.seed, "threads": a.threads,
              "train_frames": int(len(tr["labels"])), "train_streams": int(len(tr["lengths"])),
              "log": log, "check": check(model, va, a)}
    print(json.dumps(report))
    if a.record:
        write_record(report, a.record, a.out)


if __name__ == "__main__":
    main()
