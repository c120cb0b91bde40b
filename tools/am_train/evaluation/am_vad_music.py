"""Voice activity under music and steady sound: streams of 2-6 s of room
quiet and then 60 s of a background (a piece of music, or pink, brown,
fan-like noise or mains hum) at a level drawn from -40 to -30 dBFS, with
commands of a grammar
(random sentences of it, spoken by the held-out voices: espeak-ng
en-gb-x-rp with its variants, flite rms) put on top every 10-16 s at about
-20 dBFS, run through the engine's public interface (oxa_demo --utterances)
with voice activity on, as scripts/recognize.sh --vad does: the English
model, the voice activity model and Kestrum.cfg of the model directory, the
grammar compiled by the engine.

Music comes from audio files given with --music (any that ffmpeg reads,
cut into 60 s pieces; by default the game music of Debian's asc-music and
fb-music-high where they are installed). Prints, per background kind: the
streams, the voice activity segments, the segments that ran to the forced
cut (wvad_param_vad_forcevadsegment of the Kestrum.cfg used, within 0.5 s),
the segments that hold no command and the commands recognised right (a
command is right when a segment that overlaps it comes back as its
sentence); beside them, the commands recognised right when each is given
to the engine alone, without voice activity (its speech with 0.3 s of the
stream either side): what a perfect segmentation would leave."""

import argparse
import glob
import json
import os
import random
import re
import shutil
import subprocess
import tempfile
from multiprocessing import Pool

import numpy as np

from ..common import am_engine
from ..sources import am_synth
from . import am_validate

RATE = am_synth.RATE
FRAME = 160
STREAM_S = 60
DEFAULT_MUSIC = ["/usr/share/games/asc/music/*.mp3", "/usr/share/games/frozen-bubble/snd/*.xm"]
STEADY = ["pink", "brown", "fan", "hum"]
LEVELS = (-40.0, -30.0)  # dBFS of the background
COMMAND_LEVEL = (-23.0, -17.0)  # dBFS of a command's speech


def decode(path):
    """The audio of `path` as float samples at 16 kHz, mono (ffmpeg)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-ac", "1", "-ar", str(RATE), "-f",
                          "s16le", "-"], stdout=subprocess.PIPE, check=True).stdout
    return np.frombuffer(raw, dtype=np.int16).astype(np.float64)


def fan(n, gen):
    """Fan-like noise: brown and pink noise, its level swaying with the
    blades' rate (15-40 Hz) and slowly, and a faint tone at the blade
    rate's harmonics; unit power."""
    t = np.arange(n) / RATE
    blade = gen.uniform(15.0, 40.0)
    body = am_synth.coloured_noise(n, "brown", gen) + 0.5 * am_synth.coloured_noise(n, "pink", gen)
    sway = 1.0 + 0.2 * np.sin(2 * np.pi * blade * t) + 0.1 * np.sin(2 * np.pi * 0.3 * t)
    tone = sum(0.05 / k * np.sin(2 * np.pi * blade * k * t) for k in range(1, 4))
    y = body * sway + tone
    return y / (np.std(y) + 1e-12)


def steady(kind, n, gen, rng):
    if kind == "fan":
        return fan(n, gen)
    if kind == "hum":
        return am_synth.hum(n, rng)
    return am_synth.coloured_noise(n, kind, gen)


def backgrounds(music, steady_streams, rng):
    """[(kind, label, samples of STREAM_S at unit power)]: the music files'
    whole 60 s pieces, then `steady_streams` streams of each steady kind."""
    out = []
    n = STREAM_S * RATE
    for path in music:
        x = decode(path)
        for k in range(len(x) // n):
            piece = x[k * n:(k + 1) * n]
            power = np.sqrt(np.mean(piece ** 2))
            if power > 1.0:
                out.append(("music", "%s@%ds" % (os.path.basename(path), k * STREAM_S),
                            piece / power))
    gen = np.random.default_rng(rng.randint(0, 2**31))
    for kind in STEADY:
        for _ in range(steady_streams):
            out.append((kind, kind, steady(kind, n, gen, rng)))
    return out


def layout(rng):
    """Where the commands of a stream start (s): every 10-16 s from 4-8 s on,
    each with at least 4 s left after it."""
    at, out = rng.uniform(4.0, 8.0), []
    while at < STREAM_S - 4.0:
        out.append(at)
        at += rng.uniform(10.0, 16.0)
    return out


def mix(background, level, lead, commands, starts, rng, gen):
    """The stream (int16): `lead` s of quiet, then the background (its first
    20 ms faded in), with the commands at `starts` (s from the background's
    start); and each command's span in it (10 ms frames)."""
    fade = np.minimum(1.0, np.arange(len(background)) / (0.02 * RATE))
    y = np.concatenate([np.zeros(int(lead * RATE)),
                        background * fade * 32768.0 * 10 ** (level / 20)])
    spans = []
    for x, at in zip(commands, starts):
        at += lead
        x = am_synth.tight(x - np.mean(x))
        x = x * 32768.0 * 10 ** (rng.uniform(*COMMAND_LEVEL) / 20) / np.sqrt(np.mean(x ** 2) + 1e-9)
        i = int(at * RATE)
        x = x[:len(y) - i]
        y[i:i + len(x)] += x
        spans.append((i // FRAME, (i + len(x)) // FRAME))
    y += gen.standard_normal(len(y)) * 2.0
    return np.clip(np.round(y), -32768, 32767).astype(np.int16), spans


def speak(item):
    """(index, text, seed) -> float samples at 16 kHz."""
    i, text, seed = item
    x, rate = am_validate.held_out_utterance(i, text, random.Random(seed))
    return am_synth.resample(x, rate, RATE)


def parse_utterances(text):
    """[(bg, ed, sentence)] of oxa_demo --utterances' output with the vad
    format: each utterance's texts, then its sentence on a line of its own."""
    out, span = [], None
    for line in text.splitlines():
        m = re.match(r'^\[vad #\d+\] .*"bg":"(-?\d+)","ed":"(-?\d+)"', line)
        if m:
            span = (int(m.group(1)), int(m.group(2)))
        elif line.startswith("["):
            continue
        elif span is not None:
            out.append((span[0], span[1], " ".join(line.lower().split())))
            span = None
    return out


def run_stream(item):
    """(work dir, oxa_demo command, samples) -> [(bg, ed, sentence)]."""
    work, command, pcm = item
    wav = am_validate.write_wav(work, pcm)
    out = subprocess.run(command + [os.path.basename(wav)], cwd=work, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False)
    if out.returncode != 0:
        raise RuntimeError("oxa_demo failed (%d) in %s" % (out.returncode, work))
    return parse_utterances(out.stdout.decode("utf-8", "replace"))


def run_alone(item):
    """(work dir, oxa_demo command, samples) -> the sentence recognised."""
    work, command, pcm = item
    wav = am_validate.write_wav(work, pcm)
    out = subprocess.run(command + [os.path.basename(wav)], cwd=work, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False)
    return am_engine.htk_sentence(out.stdout.decode("utf-8", "replace").splitlines())


def forced_cut(kestrum):
    """wvad_param_vad_forcevadsegment of a Kestrum.cfg (frames), or the
    module's default."""
    for line in open(kestrum):
        m = re.match(r"^\s*wvad_param_vad_forcevadsegment\s*=\s*(\d+)", line)
        if m:
            return int(m.group(1))
    return 3000


def score(streams, results, alone, cut):
    """{kind: [streams, segments, cut, without a command, commands, right,
    right alone]}."""
    table = {}
    for (kind, _, _, spans, texts), segs, heard in zip(streams, results, alone):
        row = table.setdefault(kind, [0] * 7)
        row[0] += 1
        row[1] += len(segs)
        row[2] += sum(1 for bg, ed, _ in segs if ed - bg >= cut - 50)
        row[3] += sum(1 for bg, ed, _ in segs
                      if not any(bg <= e and a <= ed for a, e in spans))
        row[4] += len(spans)
        row[5] += sum(1 for (a, e), t in zip(spans, texts)
                      if any(bg <= e and a <= ed and s == t for bg, ed, s in segs))
        row[6] += sum(1 for h, t in zip(heard, texts) if h == t)
    return table


def report(table, heading):
    print(heading)
    print()
    print("| background | streams | segments | ran to the forced cut | without a command | "
          "commands right | right alone |")
    print("| --- | --- | --- | --- | --- | --- | --- |")
    total = [0] * 7
    for kind in ["music"] + STEADY:
        if kind not in table:
            continue
        total = [a + b for a, b in zip(total, table[kind])]
    for kind, r in [(k, table[k]) for k in ["music"] + STEADY if k in table] + [("all", total)]:
        print("| %s | %d | %d | %d | %d | %d of %d | %d |" % (kind, r[0], r[1], r[2], r[3], r[5],
                                                            r[4], r[6]))


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--oxa-demo", required=True)
    ap.add_argument("--en-resources", required=True)
    ap.add_argument("--models", default=os.path.join(here, "models", "en"), type=os.path.abspath,
                    help="en-am.bin, en-vad.bin, oxa.cfg and Kestrum.cfg (default models/en)")
    ap.add_argument("--kestrum", help="another Kestrum.cfg to use")
    ap.add_argument("--grammar", default=os.path.join(here, "models", "en", "commands.fsa"))
    ap.add_argument("--dict", default=am_synth.am_lexicon.DICT_PATHS[0])
    ap.add_argument("--music", nargs="*", help="music files (default: %s)" % " ".join(DEFAULT_MUSIC))
    ap.add_argument("--steady-streams", type=int, default=2,
                    help="streams of each steady sound (pink, brown, fan, hum)")
    ap.add_argument("--seed", type=int, default=104)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--save", help="write each stream's commands, segments and results (JSON)")
    a = ap.parse_args()
    music = a.music if a.music is not None else sorted(
        p for pattern in DEFAULT_MUSIC for p in glob.glob(pattern))
    rng = random.Random(a.seed)
    kestrum = a.kestrum or os.path.join(a.models, "Kestrum.cfg")
    cut = forced_cut(kestrum)

    streams = []
    for kind, label, bg in backgrounds(music, a.steady_streams, rng):
        starts = layout(rng)
        texts = [" ".join(w for w in s.split() if w != "-")
                 for s in am_validate.grammar_sentences(a.grammar, len(starts), rng)]
        streams.append([kind, label, bg, starts, texts, rng.uniform(*LEVELS), rng.uniform(2.0, 6.0),
                        rng.randint(0, 2**31)])
    items = [(k, t, rng.randint(0, 2**31)) for k, t in
             enumerate(t for s in streams for t in s[4])]
    with Pool(a.jobs) as pool:
        audio = pool.map(speak, items)

    mixed, at = [], 0
    for kind, label, bg, starts, texts, level, lead, seed in streams:
        commands = audio[at:at + len(starts)]
        at += len(starts)
        srng = random.Random(seed)
        pcm, spans = mix(bg, level, lead, commands, starts, srng, np.random.default_rng(seed))
        mixed.append((kind, label, pcm, spans, texts))

    with tempfile.TemporaryDirectory() as work:
        lexicon = os.path.join(work, "lexicon.bin")
        subprocess.run([a.en_resources, "--dict", a.dict, "--lexicon", lexicon], check=True)
        cfg = open(os.path.join(a.models, "oxa.cfg")).read()
        cfg = re.sub(r"(?m)^woxa_param_bVadOn = 0$", "woxa_param_bVadOn = 1", cfg)
        dirs = []
        for j in range(a.jobs):
            d = os.path.join(work, "job%d" % j)
            os.makedirs(d)
            with open(os.path.join(d, "oxa.cfg"), "w") as f:
                f.write(cfg)
            shutil.copy(kestrum, os.path.join(d, "Kestrum.cfg"))
            shutil.copy(a.grammar, os.path.join(d, "grammar.txt"))
            dirs.append(d)
        vad_model = os.path.join(a.models, "en-vad.bin")
        command = [os.path.abspath(a.oxa_demo), "-w", ".",
                   "-r", "MLP_XN:1:" + os.path.join(a.models, "en-am.bin"),
                   "-r", "WFST:2:" + lexicon, "-r", "FSA:3:grammar.txt:WFST:2",
                   "-r", "MLP_VAD:4:" + vad_model,
                   "-p", "woxa_param_bVadLinkOn=0", "-f", "readable,vad",
                   "-p", "woxa_param_language_type=1", "-p", "woxa_param_character_encoding=utf-8",
                   "--utterances"]
        jobs = [(dirs[k % a.jobs], command, m[2]) for k, m in enumerate(mixed)]
        results = []
        with Pool(a.jobs) as pool:
            for i in range(0, len(jobs), a.jobs):
                results += pool.map(run_stream, jobs[i:i + a.jobs])

        # Each command alone, voice activity off, in work directories of
        # their own.
        alone_cfg = re.sub(r"(?m)^woxa_param_bVadOn = 1$", "woxa_param_bVadOn = 0", cfg)
        for d in dirs:
            with open(os.path.join(d, "oxa.cfg"), "w") as f:
                f.write(alone_cfg)
        # The same resources but the voice activity model, as scripts/recognize.sh
        # without --vad.
        alone_command = command[:command.index("MLP_VAD:4:" + vad_model) - 1] + [
            "-f", "htk", "--pad-edges"]
        pieces = [(m[2][max(0, a - 30) * FRAME:(e + 30) * FRAME], k)
                  for k, m in enumerate(mixed) for a, e in m[3]]
        jobs = [(dirs[n % a.jobs], alone_command, p) for n, (p, _) in enumerate(pieces)]
        heard = []
        with Pool(a.jobs) as pool:
            for i in range(0, len(jobs), a.jobs):
                heard += pool.map(run_alone, jobs[i:i + a.jobs])
        alone = [[] for _ in mixed]
        for (_, k), h in zip(pieces, heard):
            alone[k].append(" ".join(h.lower().split()))

    if a.save:
        with open(a.save, "w") as f:
            json.dump([{"background": m[0], "stream": m[1], "commands": m[4], "spans": m[3],
                        "segments": r, "alone": h} for m, r, h in zip(mixed, results, alone)],
                      f, indent=1)
    table = score([(m[0], m[1], None, m[3], m[4]) for m in mixed], results, alone, cut)
    report(table, "voice activity under music and steady sound: %d streams of 2-6 s of quiet and "
           "%d s of background at %g to %g dBFS, commands at %g to %g dBFS (%s), Kestrum.cfg %s, "
           "seed %d" %
           (len(mixed), STREAM_S, LEVELS[0], LEVELS[1], COMMAND_LEVEL[0], COMMAND_LEVEL[1],
            os.path.basename(a.grammar), kestrum, a.seed))
    print()
    print("music: " + ", ".join(os.path.basename(p) for p in music))


if __name__ == "__main__":
    main()
