"""The level spread of a recording as the engine's front end measures it
(source/w_fea/level_spread.h): each whole 10 ms frame (160 samples) gets
the bin floor(2 * 10 log10(mean square + 1)) of half-dB bins 0 to 199; the
frames of bin 20 (10 dB) and above are counted (digital silence and the
quiet noise of a padded edge are not), and the spread is the bin of their
95th percentile (rank ceil(0.95 n)) less that of their 10th (rank
ceil(0.1 n)), in tenths of a dB; -1 below 10 frames counted. The
rejection that follows the noise (woxa_param_reject_score and
woxa_param_reject_noise_drop) reads it; am_reject_rule chooses the two on
the recordings' spreads."""

import wave

import numpy as np

FRAME = 160
BINS_PER_DB = 2
BINS = 200
FLOOR_BIN = 20
MIN_FRAMES = 10
NONE = -1
# The spreads where the threshold is the whole score and where it is the
# score less the whole drop (rejection::kCleanSpread, kNoisySpread).
CLEAN_SPREAD = 400
NOISY_SPREAD = 80


def spread_tenths(samples):
    """The spread of 16-bit `samples` in tenths of a dB, or NONE."""
    x = np.asarray(samples, dtype=np.int64)
    n = len(x) // FRAME
    squares = (x[:n * FRAME].reshape(n, FRAME) ** 2).sum(axis=1)
    bins = np.floor(BINS_PER_DB * 10.0 * np.log10(squares / FRAME + 1.0)).astype(np.int64)
    bins = np.sort(np.clip(bins, 0, BINS - 1))
    bins = bins[bins >= FLOOR_BIN]
    n = len(bins)
    if n < MIN_FRAMES:
        return NONE
    low, high = (n + 9) // 10, (19 * n + 19) // 20
    return int(bins[high - 1] - bins[low - 1]) * (10 // BINS_PER_DB)


def wav_spread(path):
    """The spread of a 16-bit mono wav file."""
    with wave.open(path) as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise ValueError("%s: not 16-bit mono" % path)
        return spread_tenths(np.frombuffer(w.readframes(w.getnframes()), dtype="<i2"))


def noise_weight(spread):
    """How much of the drop applies at `spread` (tenths; NONE counts as
    clean): 0 at CLEAN_SPREAD or more, 1 at NOISY_SPREAD or less."""
    s = np.asarray(spread, dtype=np.float64)
    w = (CLEAN_SPREAD - np.clip(s, NOISY_SPREAD, CLEAN_SPREAD)) / (CLEAN_SPREAD - NOISY_SPREAD)
    return np.where(s < 0, 0.0, w)


def kept(sc, cf, spread, score, drop):
    """Whether a result is kept by the rule: sc + cf / 2 at least the score
    less the drop times noise_weight(spread); score 0 keeps everything."""
    if score <= 0:
        return np.ones(np.shape(sc), dtype=bool)
    return (np.asarray(sc, dtype=np.float64) + np.asarray(cf, dtype=np.float64) / 2.0 >=
            score - drop * noise_weight(spread))
