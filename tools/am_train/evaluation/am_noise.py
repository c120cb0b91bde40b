"""Noise recorded from the world, mixed into real speech at a chosen
signal-to-noise ratio: the noisy conditions of the validation sets.

Five kinds, each made of recordings that Debian packages ship (none of
them speech that any model trains on):
  kitchen  tuxpaint-stamps-default's household sounds: a kettle, a washing
           machine, a vacuum cleaner, glass and a bottle
  street   lincity-ng-data's heavy and light traffic
  hum      lincity-ng-data's machines: a coal power station, a substation,
           a wind turbine
  crowd    lincity-ng-data's busy market and sports crowd
  music    lincity-ng-data's three music tracks

Every recording is read at 16 kHz mono, brought to unit power and joined
to the others of its kind, so that one loud recording does not make the
kind. A file to mix gets one kind, chosen by its name, and a stretch of it
from an offset drawn from its name (looped where the file is longer), so
that the same file gets the same noise in every run. The noise's level is
set against the speech's active level (active_power), not the mean over
the whole file, so a short keyword in a long silent clip is mixed at the
ratio asked, not far above it."""

import hashlib
import os
import subprocess
import zlib

import numpy as np

TUXPAINT = "/usr/share/tuxpaint/stamps/household"
LINCITY = "/usr/share/games/lincity-ng"
RATE = 16000

KINDS = {
    "kitchen": [os.path.join(TUXPAINT, p) for p in (
        "kettle.ogg", "Washing-machine.ogg", "vacuum_cleaner.ogg", "dishes/glass.ogg",
        "dishes/bottle.ogg")],
    "street": [os.path.join(LINCITY, "sounds", "Trafic%s%d.wav" % (k, i))
               for k in ("High", "Low") for i in (1, 2, 3)],
    "hum": [os.path.join(LINCITY, "sounds", p) for p in (
        "PowerCoalFull.wav", "PowerCoalMed.wav", "Substation3.wav", "Substation4.wav",
        "WindMillHTech1.wav")],
    "crowd": [os.path.join(LINCITY, "sounds", p) for p in (
        "MarketFull1.wav", "MarketMed1.wav", "SportsCroud1.wav", "SportsCroud2.wav",
        "SportsCroud3.wav")],
    "music": [os.path.join(LINCITY, "music", "default", p) for p in (
        "01 - pronobozo - lincity.ogg", "02 - Robert van Herk - City Blues.ogg",
        "03 - Robert van Herk - Architectural Contemplations.ogg")],
}
KIND_ORDER = sorted(KINDS)
PACKAGES = "tuxpaint-stamps-default lincity-ng-data"

# The noise of training (am_real_data --recorded-noise): other recordings,
# none of which the validation's kinds above use, so that a model is never
# judged on noise it trained on: lincity-ng-data's other sounds (work,
# traffic of trains and planes, water, fire, people in streets and schools)
# and the music of asterisk-moh-opsound-wav.
MOH = "/usr/share/asterisk/moh"
TRAIN_PACKAGES = "lincity-ng-data asterisk-moh-opsound-wav"


def training_recordings():
    """The recordings of the training noise that are installed, sorted: every
    lincity-ng sound the validation's kinds do not use, and the music on
    hold."""
    held = {os.path.basename(p) for paths in KINDS.values() for p in paths}
    out = []
    for d, ext in ((os.path.join(LINCITY, "sounds"), ".wav"), (MOH, ".wav")):
        if os.path.isdir(d):
            out += [os.path.join(d, f) for f in sorted(os.listdir(d))
                    if f.endswith(ext) and f not in held]
    return out


_TRAINING = {}


def training_bank():
    """The training noise as one signal (each recording at unit power, in
    training_recordings' order), read once per process; None when none is
    installed."""
    if "bank" not in _TRAINING:
        paths = training_recordings()
        _TRAINING["bank"] = np.concatenate([unit(read_audio(p)) for p in paths]) if paths \
            else None
    return _TRAINING["bank"]


def add_training_noise(x, rng, bank, low=0.0, high=20.0):
    """x (int16 samples) with a stretch of `bank` from an offset `rng` draws
    added at a ratio drawn between `low` and `high` dB against x's active
    level; int16, clipped."""
    x = np.asarray(x, dtype=np.float64)
    offset = rng.randrange(len(bank))
    noise = unit(stretch(bank, offset, len(x)))
    snr = rng.uniform(low, high)
    y = x + noise * np.sqrt(active_power(x) / 10 ** (snr / 10))
    return np.clip(np.round(y), -32768, 32767).astype(np.int16)

# Frames of the active level: 20 ms; active: within 20 dB of the loudest
# twentieth of the frames (its 95th percentile).
FRAME = 320
ACTIVE_DB = 20.0


def missing():
    """The recordings of the bank that are not installed."""
    return [p for paths in KINDS.values() for p in paths if not os.path.exists(p)]


def read_audio(path):
    """Any audio file sox reads, as float samples at 16 kHz mono."""
    out = subprocess.run(["sox", "-R", "-q", path, "-t", "raw", "-r", str(RATE), "-c", "1",
                          "-b", "16", "-e", "signed-integer", "-"],
                         stdout=subprocess.PIPE, check=True).stdout
    return np.frombuffer(out, dtype=np.int16).astype(np.float64)


def unit(x):
    """x scaled to unit mean power (x itself when silent)."""
    p = np.mean(x ** 2) if len(x) else 0.0
    return x / np.sqrt(p) if p > 0 else x


def load_bank(cache=None):
    """{kind: the kind's recordings joined, each at unit power}; with
    `cache`, kept there as .npy files and read back on later calls."""
    bank = {}
    for kind in KIND_ORDER:
        path = os.path.join(cache, "noise-%s.npy" % kind) if cache else None
        if path and os.path.exists(path):
            bank[kind] = np.load(path)
            continue
        x = np.concatenate([unit(read_audio(p)) for p in KINDS[kind]])
        if path:
            os.makedirs(cache, exist_ok=True)
            np.save(path + ".tmp.npy", x)
            os.replace(path + ".tmp.npy", path)
        bank[kind] = x
    return bank


def active_power(x):
    """The speech's active level: the mean power of the 20 ms frames within
    20 dB of the 95th percentile of the frame powers (the whole signal's
    mean power when it is shorter than a frame)."""
    n = len(x) // FRAME
    if n == 0:
        return float(np.mean(x ** 2)) if len(x) else 0.0
    p = np.mean(x[:n * FRAME].reshape(n, FRAME) ** 2, axis=1)
    top = np.percentile(p, 95)
    return float(np.mean(p[p >= top / 10 ** (ACTIVE_DB / 10)]))


def kind_of(name):
    """The kind of noise that the file called `name` gets."""
    return KIND_ORDER[zlib.crc32(name.encode()) % len(KIND_ORDER)]


def choose(name, bank):
    """(kind, offset) of the noise that the file called `name` gets."""
    kind = kind_of(name)
    digest = int(hashlib.sha1(("%s/%s" % (kind, name)).encode()).hexdigest()[:12], 16)
    return kind, digest % len(bank[kind])


def stretch(noise, offset, n):
    """n samples of `noise` from `offset`, looped."""
    idx = (offset + np.arange(n)) % len(noise)
    return noise[idx]


def mix(x, name, snr_db, bank):
    """x with its noise (choose) added `snr_db` below its active level,
    the stretch brought to unit power first; int16 range, rounded."""
    kind, offset = choose(name, bank)
    noise = unit(stretch(bank[kind], offset, len(x)))
    y = x + noise * np.sqrt(active_power(x) / 10 ** (snr_db / 10))
    return np.clip(np.round(y), -32768, 32767), kind
