#!/usr/bin/env python3
"""Training's warp of the bands against the engine's front end.

Training perturbs its copies by warping the bands of the frames before
normalisation (am_engine.warp_bands), and the engine's front end can warp
its bands by a fixed factor (wfea_param_warp_factor): a model meets in the
engine what it was trained on only if both give the same floats. For clips
of noise, tones and a sweep and for factors across 0.8 to 1.2, the frames
am_features writes with --warp must have the bits of warp_bands applied to
its unwarped frames, unnormalised (type 1) and then normalised as the
engine does (type 3, am_engine.normalise); factor 1 must give the unwarped
frames themselves.

Usage: check_engine_warp.py COMMAND...: the am_features command (the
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
from am_train.tests import check_engine_cmn  # noqa: E402

FACTORS = ("0.8", "0.88", "0.94", "0.97", "1", "1.03", "1.06", "1.09", "1.12", "1.2")


def main():
    command = sys.argv[1:]
    if not command:
        print(__doc__)
        return 2
    rng = np.random.default_rng(91)
    frames = [1, 6, 30, 120, 333]
    kinds = [("noise", "tones", "sweep")[i % 3] for i in range(len(frames))]
    clips = [check_engine_cmn.signal(k, check_engine_cmn.samples_for(f), rng)
             for k, f in zip(kinds, frames)]
    raw = am_synth.features(command, clips, 1)
    failures = compared = 0
    for text in FACTORS:
        # The engine reads the factor as a float.
        alpha = float(np.float32(text))
        for cmn_type in (1, 3):
            engine = am_synth.features(command, clips, cmn_type, text)
            for kind, r, want in zip(kinds, raw, engine):
                warped = am_engine.warp_bands(r, alpha) if text != "1" else r
                got = am_engine.normalise(warped, cmn_type)
                compared += 1
                if got.shape != want.shape or got.tobytes() != want.tobytes():
                    differ = (got.view(np.uint32) != want.view(np.uint32)
                              if got.shape == want.shape else None)
                    print("FAILED factor %s, type %d, %s of %d frames: %s" %
                          (text, cmn_type, kind, len(r),
                           "shape %s against %s" % (got.shape, want.shape) if differ is None else
                           "%d of %d values differ" % (np.count_nonzero(differ), got.size)))
                    failures += 1
    if failures:
        print("%d of %d comparisons failed" % (failures, compared))
        return 1
    print("warp_bands gives the engine's frames bit for bit: %d comparisons, factors %s" %
          (compared, ", ".join(FACTORS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
