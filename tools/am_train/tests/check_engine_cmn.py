#!/usr/bin/env python3
"""Training's mean normalisation against the engine's front end.

The recipe keeps the front end's frames unnormalised (am_features --cmn-type
1) and training normalises them with am_engine.normalise, so a model sees in
the engine what it was trained on only if that gives the very floats the
front end emits. For a table of generated clips (noise whose loudness
steps, tones with silences between, a sweep) of lengths from no frame and a
few frames (below every wait), through the last frame of each type's wait,
ramp and catch-up and the one after (0.25 to 2 s), to several seconds, and
for each type 0, 2, 3, 4 and 5 (its tight starts among them):
normalise(frames of type 1) must have the shape and the bits of the frames
am_features writes with that type.

Usage: check_engine_cmn.py COMMAND...: the am_features command (the
emulator first when it is cross-built). Exit 77 (skipped) without numpy.
"""
import sys

try:
    import numpy as np
except ImportError:
    print("numpy is missing: skipped")
    sys.exit(77)

sys.dont_write_bytecode = True  # nothing written into the source tree
from am_train.common import am_engine  # noqa: E402 (tools/ on PYTHONPATH)
from am_train.sources import am_synth  # noqa: E402

RATE = am_synth.RATE
TYPES = (0, 2, 3, 4, 5)


def samples_for(frames):
    """A length with `frames` frames (frame k ends at sample 160k + 399),
    with some samples past the last one."""
    return 160 * frames + 240 + frames * 37 % 160


def signal(kind, n, rng):
    t = np.arange(n) / RATE
    if kind == "noise":
        # White noise, its level stepping every 0.2 s between -60 and 0 dBFS
        # (the loudest steps clip).
        steps = rng.uniform(-60.0, 0.0, n // 3200 + 1)
        x = rng.standard_normal(n) * 32768.0 * 10.0**(np.repeat(steps, 3200)[:n] / 20.0)
    elif kind == "tones":
        # 0.15 s tones of random pitch and level, 0.1 s of digital silence
        # after each.
        k = np.arange(n) // 4000
        freq = rng.uniform(80.0, 7500.0, k[-1] + 1 if n else 1)[k]
        level = 32768.0 * 10.0**(rng.uniform(-40.0, -6.0, len(freq))[k] / 20.0)
        x = np.where(np.arange(n) % 4000 < 2400, level * np.sin(2 * np.pi * freq * t), 0.0)
    else:
        # A logarithmic sweep from 50 Hz to 7.9 kHz over 4 s at -12 dBFS,
        # its level swaying at 3 Hz.
        f0, f1, span = 50.0, 7900.0, 4.0
        phase = 2 * np.pi * f0 * span / np.log(f1 / f0) * ((f1 / f0)**(t / span) - 1)
        x = 8200.0 * (0.6 + 0.4 * np.sin(2 * np.pi * 3 * t)) * np.sin(phase)
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


def ulps(a, b):
    """Distance in units in the last place between float32 arrays."""
    def ordered(v):
        i = v.view(np.int32).astype(np.int64)
        return np.where(i < 0, -(i & 0x7FFFFFFF), i)
    return np.abs(ordered(a) - ordered(b))


def main():
    command = sys.argv[1:]
    if not command:
        print(__doc__)
        return 2
    # Frame counts: none, one, a few; the last frame of each running type's
    # wait, ramp and catch-up and the one after; 4.8 and 8 s.
    ends = {v + k for t in (0, 2, 3) for v in am_engine.CMN_PARAMS[t][:3] for k in (0, 1)}
    frames = [0, 1, 6] + sorted(ends) + [480, 800]
    rng = np.random.default_rng(68)
    kinds = [("noise", "tones", "sweep")[i % 3] for i in range(len(frames))]
    clips = [signal(k, samples_for(f), rng) for k, f in zip(kinds, frames)]
    raw = am_synth.features(command, clips)
    failures = 0
    for cmn_type in TYPES:
        engine = am_synth.features(command, clips, cmn_type)
        for kind, clip, r, want in zip(kinds, clips, raw, engine):
            got = am_engine.normalise(r, cmn_type)
            what = "type %d, %s of %d samples (%d frames)" % (cmn_type, kind, len(clip), len(r))
            if got.shape != want.shape or got.dtype != want.dtype:
                print("FAILED %s: normalise gives %s %s, the engine %s %s" %
                      (what, got.shape, got.dtype, want.shape, want.dtype))
                failures += 1
            elif got.tobytes() != want.tobytes():
                differ = got.view(np.uint32) != want.view(np.uint32)
                print("FAILED %s: %d of %d values differ, at most %d ulp (%.3g), first in "
                      "frame %d" % (what, np.count_nonzero(differ), got.size, ulps(got, want).max(),
                                    np.abs(got.astype(np.float64) - want).max(),
                                    np.argwhere(differ)[0][0]))
                failures += 1
        print("type %d: %d clips, %d frames compared" % (cmn_type, len(clips), sum(map(len, raw))))
    # Type 5 must meet both kinds of start here: clips it normalises as
    # type 3 does and clips whose loud start it treats apart.
    apart = [am_engine.normalise(r, 5).tobytes() != am_engine.normalise(r, 3).tobytes()
             for r in raw if len(r)]
    print("type 5: %d of %d clips start loud" % (sum(apart), len(apart)))
    if all(apart) or not any(apart):
        print("FAILED: the clips do not show type 5 both ways")
        failures += 1
    if failures:
        print("%d of %d comparisons failed" % (failures, len(clips) * len(TYPES)))
        return 1
    print("normalise gives the engine's frames bit for bit: types %s" % ", ".join(map(str, TYPES)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
