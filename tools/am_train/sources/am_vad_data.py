"""Streams for training and validating the voice activity network: the
command sentences of the acoustic model recipe spoken by the same voices
(am_synth: training voices for training, held-out voices for validation),
each put into a stream between stretches of silence and of noise, and the
label of every 10 ms frame (1 speech, 0 not). The frames' features come from
the voice activity module's own front end (the am_vad_frames tool). Writes
one shard per job: <out>/<split>-<job>.npz with the frames (float16, the 40
filter-bank values and the log energy), the labels, the stream lengths, and
for each stream where its utterance starts and ends (frames) and the texts;
validation shards also keep the streams' samples.

Labels: the utterance's 10 ms frames whose energy before noise lies within
40 dB of its loudest frame, from the first to the last such frame, are
speech, except pauses of 250 ms or more inside it; everything around the
utterance is not, whatever noise it holds."""

import argparse
import io
import os
import random
import struct
import subprocess
import tempfile
from multiprocessing import Pool

import numpy as np

from . import am_synth, am_text

RATE = am_synth.RATE
FRAME = 160
COLOURS = ["white", "pink", "brown"]


def speech_labels(x):
    """Per 10 ms frame of x (float, before noise): 1 inside the utterance."""
    n = len(x) // FRAME
    e = np.array([np.mean(x[i * FRAME:(i + 1) * FRAME] ** 2) for i in range(n)]) + 1e-9
    db = 10 * np.log10(e)
    loud = db > db.max() - 40
    labels = np.zeros(n, dtype=np.uint8)
    idx = np.flatnonzero(loud)
    if len(idx) == 0:
        return labels
    labels[idx[0]:idx[-1] + 1] = 1
    # Long pauses inside the utterance are not speech.
    run = 0
    for i in range(idx[0], idx[-1] + 1):
        if loud[i]:
            if run >= 25:
                labels[i - run:i] = 0
            run = 0
        else:
            run += 1
    return labels


def background(n, gen, rng, floor):
    """n samples around an utterance: a quiet floor, sometimes noise of a
    level and colour of its own, sometimes bursts of noise in silence."""
    y = gen.standard_normal(n) * floor
    kind = rng.random()
    if kind < 0.35:
        return y
    level = 32768.0 * 10 ** (rng.uniform(-55, -22) / 20)
    noise = am_synth.coloured_noise(n, rng.choice(COLOURS), gen) * level
    if kind < 0.65:
        return y + noise
    # One or two bursts of 0.2-1.5 s with soft edges.
    for _ in range(rng.randint(1, 2)):
        length = min(n, int(RATE * rng.uniform(0.2, 1.5)))
        start = rng.randint(0, n - length)
        ramp = np.minimum(1.0, np.minimum(np.arange(length), np.arange(length)[::-1]) / 160.0)
        y[start:start + length] += noise[start:start + length] * ramp
    return y


def stream(x, rate, rng):
    """One training stream around the synthesised utterance x: samples
    (int16) and frame labels, and the utterance's first and last frame."""
    gen = np.random.default_rng(rng.randint(0, 2 ** 31))
    x = am_synth.resample(x, rate * rng.uniform(0.9, 1.1), RATE)
    x = x - np.mean(x)
    if rng.random() < 0.5:
        x = am_synth.band_pass(x, rng.uniform(50, 300), rng.uniform(3500, 7800))
    if rng.random() < 0.25:
        x = am_synth.reverb(x, rng)
    lead = int(RATE * rng.uniform(0.3, 2.0)) // FRAME * FRAME
    tail = int(RATE * rng.uniform(0.3, 2.0))
    x = np.concatenate([np.zeros(lead), x, np.zeros(tail)])
    labels = speech_labels(x)
    speech = labels.astype(bool).repeat(FRAME)
    speech = np.concatenate([speech, np.zeros(len(x) - len(speech), dtype=bool)])
    power = np.mean(x[speech] ** 2) if speech.any() else np.mean(x ** 2) + 1e-9
    x *= 32768.0 * 10 ** (rng.uniform(-38, -12) / 20) / np.sqrt(power)
    floor = rng.uniform(0.5, 8.0)
    y = background(len(x), gen, rng, floor)
    if rng.random() < 0.4:  # noise under the speech as well, 5-40 dB below it
        snr = rng.uniform(5, 40)
        noise = am_synth.coloured_noise(len(x), rng.choice(COLOURS), gen)
        y += noise * np.sqrt(np.mean(x[speech] ** 2) / 10 ** (snr / 10)) if speech.any() else 0
    pcm = np.clip(np.round(x + y), -32768, 32767).astype(np.int16)
    idx = np.flatnonzero(labels)
    first, last = (int(idx[0]), int(idx[-1])) if len(idx) else (-1, -1)
    return pcm, labels, first, last


def frames(tool, clips):
    """The module's front end over int16 streams: 41 values per frame."""
    buf = io.BytesIO()
    for c in clips:
        buf.write(struct.pack("<ii", len(c), 1))
        buf.write(c.tobytes())
    res = subprocess.run([tool], input=buf.getvalue(), stdout=subprocess.PIPE, check=True)
    out, pos, data = [], 0, res.stdout
    for _ in clips:
        rows, cols = struct.unpack_from("<ii", data, pos)
        pos += 8
        out.append(np.frombuffer(data, dtype=np.float32, count=rows * cols,
                                 offset=pos).reshape(rows, cols))
        pos += rows * cols * 4
    return out


def run_job(args):
    job, texts, split, seed, tool, out_dir = args
    path = os.path.join(out_dir, "%s-%03d.npz" % (split, job))
    if os.path.exists(path):
        return path
    rng = random.Random(seed * 1000003 + job)
    with tempfile.TemporaryDirectory() as tmp:
        voices = [am_synth.pick_voice(rng, split) for _ in texts]
        audio = am_synth.speak(texts, voices, rng, tmp)
    made = [stream(x, rate, rng) for x, rate in audio]
    feats = frames(tool, [m[0] for m in made])
    lengths = [min(len(f), len(m[1])) for f, m in zip(feats, made)]
    # Validation keeps the samples too, to run the exported model on them.
    pcm = {} if split == "train" else {"pcm": np.concatenate([m[0] for m in made]),
                                        "samples": np.array([len(m[0]) for m in made])}
    np.savez(path + ".tmp.npz", **pcm,
             frames=np.concatenate([f[:n] for f, n in zip(feats, lengths)]).astype(np.float16),
             labels=np.concatenate([m[1][:n] for m, n in zip(made, lengths)]),
             lengths=np.array(lengths, dtype=np.int32),
             spans=np.array([[m[2], m[3]] for m in made], dtype=np.int32),
             texts=np.array(texts))
    os.replace(path + ".tmp.npz", path)
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", required=True)
    ap.add_argument("--split", choices=["train", "valid"], required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--per-job", type=int, default=100)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--seed", type=int, default=59)
    ap.add_argument("--frames-tool", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    texts = am_text.sentences(a.count, a.seed + (0 if a.split == "train" else 7919))
    work = [(j, texts[j * a.per_job:(j + 1) * a.per_job], a.split, a.seed, a.frames_tool, a.out)
            for j in range((a.count + a.per_job - 1) // a.per_job)]
    with Pool(a.jobs) as pool:
        for n, path in enumerate(pool.imap_unordered(run_job, work), 1):
            print("%s (%d/%d)" % (path, n, len(work)), flush=True)


if __name__ == "__main__":
    main()
