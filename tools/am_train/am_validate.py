"""Grammar sentence accuracy of the bundled model on held-out voices: random
sentences of a command grammar spoken by the held-out voices (espeak-ng
en-gb-x-rp with its variants, flite rms), clean and under one change at a
time (white noise at 10 dB SNR, band limit 300-3400 Hz, tempo 0.9 and 1.1),
recognised through the engine (oxa_demo) with the network that en_resources
makes of the grammar. Prints one row per condition."""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import am_synth  # noqa: E402

CONDITIONS = ["clean", "noise 10 dB", "band 300-3400 Hz", "tempo 0.9", "tempo 1.1"]


def grammar_sentences(path, count, rng):
    arcs = {}
    for line in open(path):
        f = line.split()
        if len(f) == 3 and f[0].isdigit():
            arcs.setdefault(int(f[0]), []).append((int(f[1]), f[2].lower()))
    out = []
    for _ in range(count):
        node, words = 0, []
        while node in arcs:
            node, w = rng.choice(arcs[node])
            words.append(w)
        out.append(" ".join(words))
    return out


def condition(x, rate, name, rng):
    speed = {"tempo 0.9": 0.9, "tempo 1.1": 1.1}.get(name, 1.0)
    x = am_synth.resample(x, rate * speed, am_synth.RATE)
    if name.startswith("band"):
        x = am_synth.band_pass(x, 300, 3400)
    x = np.concatenate([np.zeros(3200), x - np.mean(x), np.zeros(3200)])
    x *= 32768.0 * 10 ** (-20 / 20) / np.sqrt(np.mean(x ** 2) + 1e-9)
    gen = np.random.default_rng(rng.randint(0, 2**31))
    if name.startswith("noise"):
        x += gen.standard_normal(len(x)) * np.sqrt(np.mean(x ** 2) / 10)
    else:
        x += gen.standard_normal(len(x)) * 2.0
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


def htk_sentence(lines):
    """The words of oxa_demo's first htk result, without the sentence marks
    and the grammar's optional pauses ("-")."""
    words, on = [], False
    for line in lines:
        if line.startswith("[htk #0]"):
            on = True
            continue
        if on and line.startswith("</s>"):
            break
        if on and line.strip() and line.strip() not in ("<s>", "-"):
            words.append(line.strip())
    return " ".join(words)


def write_wav(work, pcm):
    """int16 samples as work/a.wav (16 kHz mono); returns its path."""
    path = os.path.join(work, "a.wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(am_synth.RATE)
        w.writeframes(pcm.tobytes())
    return path


def recognise(demo, work, model, network, pcm):
    path = write_wav(work, pcm)
    out = subprocess.run([demo, "-w", work, "-r", "MLP_XN:1:" + model, "-r", "WFST:2:" + network,
                          "-f", "htk", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=True).stdout.decode("utf-8", "replace").splitlines()
    return htk_sentence(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--grammar", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--oxa-demo", required=True)
    ap.add_argument("--en-resources", required=True)
    ap.add_argument("--dict", default=am_synth.am_lexicon.DICT_PATHS[0])
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--seed", type=int, default=4747)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    with tempfile.TemporaryDirectory() as work:
        network = os.path.join(work, "network.bin")
        subprocess.run([a.en_resources, "--dict", a.dict, "--graph", a.grammar, "--network",
                        network], check=True)
        with open(os.path.join(work, "oxa.cfg"), "w") as f:
            f.write(subprocess.run([a.en_resources, "--oxa-cfg"], stdout=subprocess.PIPE,
                                   check=True).stdout.decode())
        texts = grammar_sentences(a.grammar, a.count, rng)
        audio = []
        for i, t in enumerate(texts):
            if i % 2 == 0:
                variant = rng.choice(am_synth.ESPEAK_VARIANTS[:14])
                audio.append(("espeak", am_synth.espeak(t, am_synth.ESPEAK_HELD_OUT[0], variant,
                                                        rng, work)))
            else:
                audio.append(("flite", am_synth.flite(t, am_synth.FLITE_HELD_OUT[0], rng, work)))
        print("| condition | espeak-ng en-gb-x-rp | flite rms | all |")
        print("| --- | --- | --- | --- |")
        for name in CONDITIONS:
            right = {"espeak": [0, 0], "flite": [0, 0]}
            for t, (voice, (x, rate)) in zip(texts, audio):
                got = recognise(a.oxa_demo, work, a.model, network, condition(x, rate, name, rng))
                right[voice][0] += got == t
                right[voice][1] += 1
            e, f = right["espeak"], right["flite"]
            print("| %s | %d/%d | %d/%d | %.0f%% |" % (name, e[0], e[1], f[0], f[1],
                                                      100.0 * (e[0] + f[0]) / (e[1] + f[1])),
                  flush=True)


if __name__ == "__main__":
    main()
