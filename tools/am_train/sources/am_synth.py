"""Speech for training and validation: sentences (am_text) spoken by every free
Debian voice (espeak-ng accents and variants, flite, festival), augmented
(speed by resampling, band limit, telephone band, 8 kHz audio, reverberation,
tight cuts or silence padding, quiet to clipped levels, white/pink/brown
noise, babble of the job's other utterances, radio or intercom channels,
mains hum, DC offset, 16-bit quantisation) and turned into features by
the engine's own front end (the am_features tool). With --speed-perturb
every training utterance is first resampled by a factor of a set or a range
(speed perturbation: pitch, formants and tempo together), before the rest.
Writes one shard per job:
<out>/<split>-<job>.npz with the 10 ms feature frames (float32, 40 each, not
mean-normalised: cmn_type 1),
the frame count and the output units (phones) of every utterance, and the
sentence and voice of each."""

import argparse
import glob
import io
import math
import os
import random
import struct
import subprocess
import tempfile
import wave
import zipfile
import zlib
from multiprocessing import Pool

import numpy as np

from ..common import am_engine, am_lexicon
from . import am_ipa, am_text

# The output units a shard's labels may hold: the phones (the blank's number
# among them, which no label takes) and am_real_data's shared phones after
# the blank.
LABEL_LIMIT = am_lexicon.OUTPUTS + len(am_ipa.SHARED_UNITS)

RATE = 16000

ESPEAK_ACCENTS = ["en", "en-us", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-gbcwmd", "en-029"]
ESPEAK_HELD_OUT = ["en-gb-x-rp"]
ESPEAK_VARIANTS = ["", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "f1", "f2", "f3", "f4", "f5",
                   "klatt", "klatt2", "klatt3", "klatt4", "croak", "whisper"]
# Training speaks with these too: espeak-ng's other variants (its voices/!v),
# all but the robotic and demonic ones; the held-out voices use the first 14
# of ESPEAK_VARIANTS only.
ESPEAK_MORE_VARIANTS = """Alex Alicia Andrea Andy Annie AnxiousAndy Denis Diogo Gene Gene2 Henrique
Hugo Jacky Lee Marco Mario Michael Mike Nguyen RicishayMax RicishayMax2 RicishayMax3 Storm
Tweaky adam anika announcer antonio aunty belinda benjamin boris caleb david ed edward edward2
fast grandma grandpa gustave iven iven2 iven3 iven4 john kaukovalta klatt5 klatt6 linda m8
marcelo max michel miguel norbert pablo paul pedro quincy rob robert sandro shelby steph steph2
steph3 travis victor whisperf zac""".split()
FLITE = ["kal16", "kal", "awb", "slt"]
FLITE_HELD_OUT = ["rms"]
FESTIVAL = ["kal_diphone", "ked_diphone", "cmu_us_slt_arctic_hts"]


BRITISH_ESPEAK = {"en", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-gbcwmd", "en-029",
                  "en-gb-x-rp"}


def british(voice):
    """Voices that say Z as "zed"."""
    return voice[0] == "espeak" and voice[1] in BRITISH_ESPEAK


def pick_voice(rng, split):
    if split == "valid":
        if rng.random() < 0.6:
            return ("espeak", rng.choice(ESPEAK_HELD_OUT), rng.choice(ESPEAK_VARIANTS[:14]))
        return ("flite", rng.choice(FLITE_HELD_OUT), "")
    r = rng.random()
    if r < 0.45:
        variants = ESPEAK_VARIANTS if rng.random() < 0.5 else ESPEAK_MORE_VARIANTS
        return ("espeak", rng.choice(ESPEAK_ACCENTS), rng.choice(variants))
    if r < 0.70:
        return ("flite", rng.choice(FLITE), "")
    return ("festival", rng.choice(FESTIVAL), "")


def read_wav(data):
    with wave.open(io.BytesIO(data)) as w:
        rate, width, ch = w.getframerate(), w.getsampwidth(), w.getnchannels()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16 if width == 2 else np.uint8)
    x = x.astype(np.float64)
    if width == 1:
        x = (x - 128.0) * 256.0
    if ch > 1:
        x = x.reshape(-1, ch).mean(axis=1)
    return x, rate


def espeak(text, accent, variant, rng, tmp):
    voice = accent + ("+" + variant if variant else "")
    out = os.path.join(tmp, "e.wav")
    subprocess.run(["espeak-ng", "-v", voice, "-s", str(rng.randint(115, 210)), "-p",
                    str(rng.randint(15, 85)), "-g", str(rng.randint(0, 6)), "-w", out, text],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_wav(open(out, "rb").read())


def flite(text, voice, rng, tmp):
    out = os.path.join(tmp, "f.wav")
    subprocess.run(["flite", "-voice", voice, "--setf",
                    "duration_stretch=%.2f" % rng.uniform(0.8, 1.3), "--setf",
                    "int_f0_target_mean=%d" % rng.randint(80, 210), "-t", text, "-o", out],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_wav(open(out, "rb").read())


def festival_batch(items, tmp):
    """items: (text, voice, stretch) -> list of (samples, rate), one
    festival process for the whole batch."""
    lines, current = [], None
    for i in sorted(range(len(items)), key=lambda k: items[k][1]):
        text, voice, stretch = items[i]
        safe = text.replace("\\", " ").replace('"', " ")
        if voice != current:  # loading a voice takes about a second
            lines.append("(voice_%s)" % voice)
            current = voice
        lines.append("(Parameter.set 'Duration_Stretch %.2f)" % stretch)
        lines.append('(utt.save.wave (utt.synth (Utterance Text "%s")) "%s/fe%d.wav" \'riff)'
                     % (safe, tmp, i))
    script = os.path.join(tmp, "batch.scm")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["festival", "-b", script], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    out = []
    for i in range(len(items)):
        path = os.path.join(tmp, "fe%d.wav" % i)
        out.append(read_wav(open(path, "rb").read()))
        os.remove(path)
    return out


# --- Augmentation ---------------------------------------------------------

def resample(x, rate_in, rate_out):
    """Band-limited resampling through the spectrum."""
    n_out = int(round(len(x) * rate_out / rate_in))
    if n_out == len(x):
        return x
    spec = np.fft.rfft(x)
    keep = n_out // 2 + 1
    if keep <= len(spec):
        spec = spec[:keep]
    else:
        spec = np.concatenate([spec, np.zeros(keep - len(spec), dtype=spec.dtype)])
    return np.fft.irfft(spec, n_out) * (n_out / len(x))


# --- Speed perturbation ----------------------------------------------------
# Each training copy may be resampled by a factor r before any other change
# (augment's own tempo draw comes after it): every frequency times r, so
# pitch and formants move together as a shorter or longer vocal tract and a
# higher or lower voice move them, and the length divided by r. The factors
# are a set or a range fixed for the run (--speed-perturb), drawn by a
# generator of their own, so that every other perturbation draws what it
# draws without them and a run with them differs from one without in the
# factors alone.

SPEED_LIMITS = (0.5, 2.0)
SPEED_HELP = ("speed perturbation of every training copy before the other perturbations: "
              "resampled by a factor drawn from a set (0.9,1.0,1.1) or a range (0.9-1.1), "
              "frequencies times the factor, length divided by it; off (the default) leaves "
              "the copies as they were")


def speed_factors(spec):
    """The speed perturbation a --speed-perturb value names: "off" none
    (None); "A,B,C" a set, each factor as likely (("set", factors)); "LO-HI"
    a range, drawn uniformly (("range", (LO, HI))). Factors lie within
    SPEED_LIMITS."""
    spec = spec.strip()
    if spec == "off":
        return None
    try:
        if "-" in spec:
            low, high = (float(v) for v in spec.split("-"))
            values, kind = (low, high), "range"
            if not low < high:
                raise ValueError
        else:
            values, kind = tuple(sorted({float(v) for v in spec.split(",")})), "set"
    except ValueError:
        raise argparse.ArgumentTypeError(
            "%r: a set of factors (0.9,1.0,1.1), a range (0.9-1.1) or off" % spec) from None
    if not all(SPEED_LIMITS[0] <= v <= SPEED_LIMITS[1] for v in values):
        raise argparse.ArgumentTypeError("%r: the factors lie within %g to %g" % (
            spec, *SPEED_LIMITS))
    return kind, values


def draw_speeds(setting, key, n):
    """n factors of `setting` (speed_factors), drawn by a generator seeded
    by the string `key` alone (the run's seed, the source, the job): the
    same for the same key; all 1.0 when off."""
    if setting is None:
        return [1.0] * n
    rng = random.Random("speed:" + key)
    kind, values = setting
    if kind == "set":
        return [rng.choice(values) for _ in range(n)]
    return [rng.uniform(*values) for _ in range(n)]


def speed_perturb(x, factor):
    """x resampled by `factor` at its own rate: every frequency times
    `factor`, the length len(x) / factor to the nearest sample; band-limited
    (resample), so what a factor over 1 would move past half the rate is
    removed, not folded back. x itself for 1."""
    return resample(x, factor, 1.0)


def band_pass(x, low, high):
    spec = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1.0 / RATE)
    gain = np.ones_like(f)
    ramp = 1.0 / (1.0 + (low / np.maximum(f, 1.0)) ** 4)
    gain *= ramp
    gain *= 1.0 / (1.0 + (f / high) ** 8)
    return np.fft.irfft(spec * gain, len(x))


def reverb(x, rng):
    rt60 = rng.uniform(0.15, 0.8)
    n = int(RATE * min(rt60, 0.6))
    t = np.arange(n) / RATE
    ir = np.random.default_rng(rng.randint(0, 2**31)).standard_normal(n) * np.exp(-6.9 * t / rt60)
    ir[0] = 0.0
    ir *= rng.uniform(0.2, 0.7) / np.sqrt(np.sum(ir ** 2))
    ir[0] = 1.0
    m = len(x) + n - 1
    size = 1 << (m - 1).bit_length()
    y = np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(ir, size), size)[:len(x)]
    return y


def coloured_noise(n, colour, gen):
    w = gen.standard_normal(n)
    if colour == "white":
        return w
    spec = np.fft.rfft(w)
    f = np.maximum(np.fft.rfftfreq(n, 1.0 / RATE), 20.0)
    spec /= np.sqrt(f) if colour == "pink" else f
    y = np.fft.irfft(spec, n)
    return y / (np.std(y) + 1e-12)


def trim(x, rng):
    """Cuts the synthesiser's silence off both ends, leaving 0-30 ms: speech
    that starts at the first sample, as a tight cut or a push-to-talk
    recording gives it."""
    loud = np.nonzero(np.abs(x) > 0.03 * (np.max(np.abs(x)) + 1e-9))[0]
    if len(loud) == 0:
        return x
    a = max(0, loud[0] - int(RATE * rng.uniform(0.0, 0.03)))
    b = min(len(x), loud[-1] + 1 + int(RATE * rng.uniform(0.0, 0.03)))
    return x[a:b]


def tight(x):
    """The speech from its first to its last sound (3% of the peak)."""
    loud = np.nonzero(np.abs(x) > 0.03 * (np.max(np.abs(x)) + 1e-9))[0]
    return x[loud[0]:loud[-1] + 1] if len(loud) else x


def hum(n, rng):
    """Mains hum: 50 or 60 Hz with a few harmonics, unit power."""
    t = np.arange(n) / RATE
    f0 = rng.choice([50.0, 60.0])
    y = sum(rng.uniform(0.1, 1.0) / k * np.sin(2 * np.pi * f0 * k * t + rng.uniform(0, 6.3))
            for k in range(1, 6))
    return y / (np.std(y) + 1e-12)


def add_noise(x, noise, snr_db):
    """x with unit-power `noise` added `snr_db` below x's mean power."""
    return x + noise * np.sqrt(np.mean(x ** 2) / 10 ** (snr_db / 10))


def fft_size(n, step=1):
    """The smallest multiple of `step` from n on that is `step` times a
    number with no prime factor over 5: a fast FFT length."""
    k = -(-n // step)
    while True:
        m = k
        for p in (2, 3, 5):
            while m % p == 0:
                m //= p
        if m == 1:
            return k * step
        k += 1


def babble_pool(audio):
    """Talkers for babble noise, one for each (samples, rate) clip: at RATE,
    cut to its speech (3% of the peak), unit power; None for a silent
    clip."""
    pool = []
    for x, rate in audio:
        # Resampled with silence after it to a fast FFT length.
        step = rate // math.gcd(rate, RATE)
        y = np.concatenate([x, np.zeros(fft_size(len(x), step) - len(x))])
        y = resample(y, rate, RATE)[:int(round(len(x) * RATE / rate))]
        y = tight(y) if len(y) else y
        pool.append((y - np.mean(y)) / np.std(y) if len(y) > 1 and np.std(y) > 0 else None)
    return pool


def others(pool, texts, i):
    """The talkers of `pool` (babble_pool) that say something else than
    texts[i] (texts: what each says), the silent left out."""
    return [t for t, text in zip(pool, texts) if text != texts[i] and t is not None]


def babble(n, pool, rng):
    """n samples of 3-6 talkers of `pool` (babble_pool) speaking at once,
    each from a random point of its clip and repeated to cover n, their
    levels within 6 dB of each other; unit power."""
    y = np.zeros(n)
    for k in rng.sample(range(len(pool)), min(len(pool), rng.randint(3, 6))):
        talker = pool[k]
        start = rng.randrange(len(talker))
        y += talker[(start + np.arange(n)) % len(talker)] * 10 ** (rng.uniform(-6, 0) / 20)
    return y / (np.std(y) + 1e-12)


def compress(y, threshold, ratio):
    """Dynamic range compression: where the level over 20 ms is above
    `threshold` (amplitude), what is over it is divided by `ratio` in dB."""
    w = int(RATE * 0.02)
    c = np.concatenate([[0.0], np.cumsum(y ** 2)])
    i = np.arange(len(y))
    a, b = np.maximum(i - w // 2, 0), np.minimum(i + w // 2 + 1, len(y))
    level = np.sqrt((c[b] - c[a]) / (b - a)) + 1e-12
    return y * np.minimum(1.0, (level / threshold) ** (1.0 / ratio - 1.0))


MU, A = 255.0, 87.6


def companding(y, law):
    """8-bit mu-law or A-law coding and decoding of y (full scale 1)."""
    m = np.minimum(np.abs(y), 1.0)
    if law == "mu":
        c = np.log1p(MU * m) / np.log1p(MU)
    else:
        c = np.where(m < 1 / A, A * m, 1 + np.log(np.maximum(A * m, 1.0))) / (1 + np.log(A))
    c = np.round(c * 127) / 127
    if law == "mu":
        m = np.expm1(c * np.log1p(MU)) / MU
    else:
        c = c * (1 + np.log(A))
        m = np.where(c < 1, c / A, np.exp(c - 1) / A)
    return np.sign(y) * m


def gsm(y):
    """A GSM full-rate codec round trip (sox) of 8 kHz y (full scale 1);
    same length."""
    raw = ["-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1"]
    pcm = np.clip(np.round(y * 32767), -32768, 32767).astype("<i2").tobytes()
    coded = subprocess.run(["sox", "-D"] + raw + ["-", "-t", "gsm", "-"], input=pcm,
                           stdout=subprocess.PIPE, check=True).stdout
    pcm = subprocess.run(["sox", "-D", "-t", "gsm", "-r", "8000", "-c", "1", "-"] + raw + ["-"],
                         input=coded, stdout=subprocess.PIPE, check=True).stdout
    out = np.frombuffer(pcm, dtype="<i2")[:len(y)] / 32768.0
    return np.concatenate([out, np.zeros(len(y) - len(out))])


def radio(x, rng):
    """A radio or intercom link: a compressor (80%), mild soft clipping
    (50%), 8 kHz audio coded with mu-law (35%), A-law (25%) or GSM (25%) or
    left linear, and a band of about 300-3000 Hz. Same length and power as
    x."""
    power = np.mean(x ** 2) + 1e-18
    y = x * (0.1 / np.sqrt(power))  # -20 dB below full scale
    y = np.concatenate([y, np.zeros(fft_size(len(x), 2) - len(x))])  # fast FFT lengths
    if rng.random() < 0.8:
        y = compress(y, 10 ** (rng.uniform(-32, -20) / 20), rng.uniform(2, 8))
    if rng.random() < 0.5:
        drive = rng.uniform(1, 3) / (np.max(np.abs(y)) + 1e-12)
        y = np.tanh(drive * y)
    y = resample(y, RATE, 8000)
    y *= 0.1 / (np.std(y) + 1e-12)
    codec = rng.random()
    if codec < 0.35:
        y = companding(y, "mu")
    elif codec < 0.6:
        y = companding(y, "a")
    elif codec < 0.85:
        y = gsm(y)
    y = band_pass(resample(y, 8000, RATE), rng.uniform(250, 400), rng.uniform(2700, 3100))
    y = y[:len(x)]
    return y * np.sqrt(power / (np.mean(y ** 2) + 1e-18))


BABBLE_SHARE = 0.15  # babble at 5-20 dB SNR
WHITE_SHARE = 0.10  # white noise at 5-20 dB SNR
RADIO_SHARE = 0.15


def augment(x, rate, rng, clean=False, talkers=()):
    """Speed, band, room, cut, level and noise changes, each drawn at random
    (none with `clean`): band-pass (wide, telephone 300-3400 Hz, or 8 kHz
    audio brought back to 16 kHz) or a radio channel (radio), reverberation,
    a tight cut without leading silence or 0.1-0.6 s of silence around the
    speech, quiet to loud levels with clipping, babble of 3-6 of `talkers`
    (babble_pool: other speech, never this utterance; white noise instead
    when there are fewer than 3), white/pink/brown noise, mains hum, DC
    offset. Noise and babble are heard through the radio channel."""
    gen = np.random.default_rng(rng.randint(0, 2**31))
    speed = 1.0 if clean else rng.uniform(0.85, 1.15)
    x = resample(x, rate * speed, RATE)
    x = x - np.mean(x)
    channel = not clean and rng.random() < RADIO_SHARE
    if not clean:
        band = 1.0 if channel else rng.random()
        if band < 0.5:
            x = band_pass(x, rng.uniform(50, 300), rng.uniform(3500, 7800))
        elif band < 0.62:
            x = band_pass(x, rng.uniform(250, 350), rng.uniform(3200, 3500))
        elif band < 0.74:
            x = resample(resample(x, RATE, 8000), 8000, RATE)
        if rng.random() < 0.3:
            x = reverb(x, rng)
    tight = not clean and rng.random() < 0.3
    if tight:
        x = trim(x, rng)
        x = np.concatenate([x, np.zeros(int(RATE * rng.uniform(0.0, 0.2)))])
    else:
        pad = lambda: np.zeros(int(RATE * rng.uniform(0.1, 0.6)))
        x = np.concatenate([pad(), x, pad()])
    speech_power = np.mean(x ** 2) + 1e-9
    level = rng.random()
    if clean:
        level_db = -20
    elif level < 0.1:
        level_db = rng.uniform(-50, -38)  # quiet
    elif level < 0.2:
        level_db = rng.uniform(-10, 0)  # loud, peaks clipped below
    else:
        level_db = rng.uniform(-38, -12)
    x *= 32768.0 * 10 ** (level_db / 20) / np.sqrt(speech_power)
    noise = 1.0 if clean else rng.random()
    if noise < BABBLE_SHARE and len(talkers) >= 3:
        x = add_noise(x, babble(len(x), talkers, rng), rng.uniform(5, 20))
        x += gen.standard_normal(len(x)) * 2.0
    elif noise < BABBLE_SHARE + WHITE_SHARE:
        x = add_noise(x, gen.standard_normal(len(x)), rng.uniform(5, 20))
    elif noise < BABBLE_SHARE + WHITE_SHARE + 0.7 * (1 - BABBLE_SHARE - WHITE_SHARE):
        snr = rng.uniform(5, 40)
        colour = rng.choice(["white", "pink", "brown"])
        x = add_noise(x, coloured_noise(len(x), colour, gen), snr)
    else:
        x += gen.standard_normal(len(x)) * 2.0  # a quiet floor, as any recording has
    if channel:
        x = radio(x, rng)
    if not clean and rng.random() < 0.12:
        x = add_noise(x, hum(len(x), rng), rng.uniform(10, 35))
    if not clean and rng.random() < 0.12:
        x += rng.choice([-1, 1]) * rng.uniform(200, 3000)  # DC offset
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


# --- Jobs -------------------------------------------------------------------

# The shards hold the front end's frames without mean normalisation
# (wfea_param_cmn_type 1): training applies the engine's normalisation
# (am_engine.normalise) after its feature perturbations, as the engine would
# to the perturbed speech.
FEATURE_CMN_TYPE = 1


def features(tool, clips, cmn_type=FEATURE_CMN_TYPE, warp=None):
    """Runs the engine's front end over int16 clips; 10 ms frames each, not
    normalised (FEATURE_CMN_TYPE) unless another `cmn_type` is given, the
    bands warped by `warp` when given. `tool` is the am_features path, or its
    command as a list (an emulator first)."""
    buf = io.BytesIO()
    for c in clips:
        buf.write(struct.pack("<ii", len(c), 1))
        buf.write(c.tobytes())
    command = [tool] if isinstance(tool, str) else list(tool)
    extra = [] if warp is None else ["--warp", repr(float(warp))]
    res = subprocess.run(command + ["--mlp-in", "1", "--cmn-type", str(cmn_type)] + extra,
                         input=buf.getvalue(), stdout=subprocess.PIPE, check=True)
    out, pos = [], 0
    data = res.stdout
    for _ in clips:
        rows, cols = struct.unpack_from("<ii", data, pos)
        pos += 8
        out.append(np.frombuffer(data, dtype=np.float32, count=rows * cols,
                                 offset=pos).reshape(rows, cols))
        pos += rows * cols * 4
    return out


def speak(texts, voices, rng, tmp):
    """(samples, rate) of each text in its voice (pick_voice): the festival
    voices in one batch first, then espeak-ng and flite one by one."""
    audio = [None] * len(texts)
    fest = [i for i, v in enumerate(voices) if v[0] == "festival"]
    if fest:
        got = festival_batch([(texts[i], voices[i][1], rng.uniform(0.8, 1.3)) for i in fest], tmp)
        for i, a in zip(fest, got):
            audio[i] = a
    for i, v in enumerate(voices):
        if v[0] == "espeak":
            audio[i] = espeak(texts[i], v[1], v[2], rng, tmp)
        elif v[0] == "flite":
            audio[i] = flite(texts[i], v[1], rng, tmp)
    return audio


def run_job(args):
    job, texts, split, seed, tool, out_dir, clean, speed = args
    path = os.path.join(out_dir, "%s-%03d.npz" % (split, job))
    if os.path.exists(path):
        return path
    rng = random.Random(seed * 1000003 + job)
    lexicon = am_lexicon.load()
    speeds = draw_speeds(speed, "synth:%d:%d" % (seed, job), len(texts))
    with tempfile.TemporaryDirectory() as tmp:
        voices = [pick_voice(rng, split) for _ in texts]
        audio = speak([am_text.speakable(t) for t in texts], voices, rng, tmp)
        pool = [] if clean else babble_pool(audio)
        clips = [augment(speed_perturb(x, speeds[i]), rate, rng, clean, others(pool, texts, i))
                 for i, (x, rate) in enumerate(audio)]
    labels = [am_lexicon.sentence_phones(t, lexicon, am_text.LETTER_NAMES, british(v))
              for t, v in zip(texts, voices)]
    names = ["%s:%s%s" % (v[0], v[1], "+" + v[2] if v[2] else "") for v in voices]
    write_shard(path, features(tool, clips), labels, texts, names,
                speeds if speed is not None else None)
    return path


def write_shard(path, feats, labels, texts, voices, speeds=None):
    """One shard of utterances (features, output units, sentence and voice
    name each, and with `speeds` the speed perturbation factor of each),
    those without units (a word outside the dictionary) left out; written
    whole or not at all."""
    keep = [i for i, l in enumerate(labels) if l]
    extra = {} if speeds is None else {"speeds": np.array([speeds[i] for i in keep],
                                                          dtype=np.float32)}
    np.savez(path + ".tmp.npz",
             frames=np.concatenate([feats[i] for i in keep]).astype(np.float32),
             lengths=np.array([len(feats[i]) for i in keep], dtype=np.int32),
             label_lengths=np.array([len(labels[i]) for i in keep], dtype=np.int32),
             labels=np.array([u for i in keep for u in labels[i]], dtype=np.int16),
             texts=np.array([texts[i] for i in keep]),
             voices=np.array([voices[i] for i in keep]), cmn_type=FEATURE_CMN_TYPE, **extra)
    os.replace(path + ".tmp.npz", path)


SHARD_ARRAYS = ("frames", "lengths", "labels", "label_lengths", "texts", "voices")

# How many times its file's size a shard's arrays may take once read: np.savez
# stores them as they are, np.savez_compressed shrinks features a little; a
# shard beyond it (a deflate bomb) is refused before anything is expanded.
SHARD_EXPANSION = 64

# The zip compression methods np.savez and np.savez_compressed write, the
# only ones read: zipfile inflates a deflated array a piece at a time and
# stops at the size the directory gives it, but a bzip2 or lzma stream whole
# before it cuts it to that size (a bomb that claims a few bytes).
SHARD_METHODS = (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED)
SHARD_METHOD_NAMES = {zipfile.ZIP_BZIP2: "bzip2", zipfile.ZIP_LZMA: "lzma", 9: "deflate64",
                      99: "AES"}

# The zip flag bits of an encrypted array (traditional, strong) and of
# compressed patched data: none of them written, none read.
SHARD_REFUSED_FLAGS = 0x01 | 0x20 | 0x40


def read_shard_arrays(path):
    """The arrays SHARD_ARRAYS of the shard at `path` and its cmn_type (None
    without one), each checked before it is read: stored or deflated
    (SHARD_METHODS), neither encrypted nor patched, the sizes the zip
    archive's directory gives them (together at most SHARD_EXPANSION times
    the file), each .npy header's shape times its item size equal to that
    size, no objects, frames a table and the others lists, cmn_type one
    whole number. A shard that does not hold is refused with ValueError
    naming it and the array."""
    def fault(what):
        return ValueError("not a shard of utterances: %s: %s" % (path, what))

    with open(path, "rb") as f:
        try:
            z = zipfile.ZipFile(f)
        except (zipfile.BadZipFile, ValueError, EOFError, NotImplementedError) as e:
            raise fault("no .npz archive (%s)" % e) from None
        with z:
            infos = {}
            for key in SHARD_ARRAYS + ("cmn_type",):
                try:
                    infos[key] = z.getinfo(key + ".npy")
                except KeyError:
                    if key != "cmn_type":
                        raise fault("no array %s" % key) from None
                    continue
                method = infos[key].compress_type
                if method not in SHARD_METHODS:
                    raise fault("%s: compressed by zip method %d (%s), where only stored and "
                                "deflated arrays are read" % (
                                    key, method, SHARD_METHOD_NAMES.get(method, "unknown")))
                if infos[key].flag_bits & SHARD_REFUSED_FLAGS:
                    raise fault("%s: encrypted or patched (zip flags 0x%04x), where only plain "
                                "arrays are read" % (key, infos[key].flag_bits))
            expanded, size = sum(i.file_size for i in infos.values()), os.fstat(f.fileno()).st_size
            for key, info in infos.items():
                if not 0 <= info.header_offset < size:
                    raise fault("%s: its directory places it at offset %d, outside the %d bytes "
                                "of the file" % (key, info.header_offset, size))
            if expanded > SHARD_EXPANSION * size:
                raise fault("its arrays expand to %d bytes, more than %d times the %d bytes of "
                            "the file" % (expanded, SHARD_EXPANSION, size))
            arrays = {}
            for key, info in infos.items():
                try:
                    with z.open(info) as m:
                        version = np.lib.format.read_magic(m)
                        if version not in ((1, 0), (2, 0)):
                            raise ValueError("an .npy header of version %d.%d" % version)
                        read_header = (np.lib.format.read_array_header_1_0 if version == (1, 0)
                                       else np.lib.format.read_array_header_2_0)
                        shape, _, dtype = read_header(m)
                        if dtype.hasobject:
                            raise ValueError("an array of objects")
                        if min(shape, default=0) < 0:
                            raise ValueError("shape %s" % (shape,))
                        data = math.prod(shape) * dtype.itemsize
                        if m.tell() + data != info.file_size:
                            raise ValueError("its header claims %d bytes of data, the archive "
                                             "holds %d" % (data, info.file_size - m.tell()))
                    with z.open(info) as m:
                        arrays[key] = np.lib.format.read_array(m, allow_pickle=False)
                except (ValueError, zipfile.BadZipFile, EOFError, zlib.error) as e:
                    raise fault("%s: %s" % (key, e)) from None
    for key in SHARD_ARRAYS:
        if arrays[key].ndim != (2 if key == "frames" else 1):
            raise fault("%s has shape %s where %s is written" % (
                key, arrays[key].shape, "a table" if key == "frames" else "a list"))
    cmn_type = arrays.pop("cmn_type", None)
    if cmn_type is not None:
        if cmn_type.shape != () or cmn_type.dtype.kind not in "iu":
            raise fault("cmn_type is no whole number (%s of shape %s)"
                        % (cmn_type.dtype, cmn_type.shape))
        cmn_type = int(cmn_type)
    return arrays, cmn_type


def shard_fault(path, d):
    """Why the arrays `d` of the shard at `path` cannot be read as
    utterances, naming the utterance and the offset; None when they can: as
    many lengths of frames as of labels, sentences and voices, each a whole
    number, none negative, each run within its array, and every label read
    an output unit (0 to LABEL_LIMIT - 1)."""
    n = len(d["lengths"])
    for name, key in (("label lengths", "label_lengths"), ("sentences", "texts"),
                      ("voices", "voices")):
        if len(d[key]) != n:
            return "%s: %d utterance lengths but %d %s" % (path, n, len(d[key]), name)
    used = {}
    for what, key, data in (("frames", "lengths", "frames"), ("labels", "label_lengths", "labels")):
        runs = d[key]
        if runs.dtype.kind not in "iu" or d[data].dtype.kind not in "iuf":
            return "%s: the %s or their lengths are not numbers of their kind" % (path, what)
        at = 0
        for i, run in enumerate(runs.tolist()):
            if run < 0:
                return "%s: utterance %d (%s from offset %d): length %d" % (path, i, what, at, run)
            if at + run > len(d[data]):
                return ("%s: utterance %d (%s from offset %d): length %d runs past the %d %s "
                        "of the shard" % (path, i, what, at, run, len(d[data]), what))
            at += run
        used[what] = at
    labels = d["labels"][:used["labels"]]
    if labels.dtype.kind not in "iu":
        return "%s: the labels are not whole numbers" % path
    bad = np.flatnonzero((labels < 0) | (labels >= LABEL_LIMIT))
    if len(bad):
        at = int(bad[0])
        i = int(np.searchsorted(np.cumsum(d["label_lengths"]), at, side="right"))
        return ("%s: utterance %d (labels from offset %d): label %d at offset %d is no output "
                "unit (0 to %d)" % (path, i, int(np.sum(d["label_lengths"][:i])), int(labels[at]),
                                    at, LABEL_LIMIT - 1))
    return None


def load_shards(pattern):
    """(frames, output units, sentence, voice name, raw frames) of every
    utterance of the shards that match `pattern`, in path order: the frames
    normalised as the engine does (am_engine.normalise) where the shard holds
    them unnormalised (raw kept for perturbation), else as written (raw
    None). A shard whose arrays cannot be read as written (read_shard_arrays)
    or whose lengths or labels do not hold (shard_fault) is refused with
    ValueError, naming it and the array or the offset."""
    utts = []
    for path in sorted(glob.glob(pattern)):
        d, cmn_type = read_shard_arrays(path)
        is_raw = cmn_type == 1
        fault = shard_fault(path, d)
        if fault is not None:
            raise ValueError("not a shard of utterances: " + fault)
        frames, lengths = d["frames"], d["lengths"]
        labels, label_lengths = d["labels"], d["label_lengths"]
        fo = lo = 0
        for i in range(len(lengths)):
            f = frames[fo:fo + lengths[i]]
            utts.append((am_engine.normalise(f) if is_raw else f,
                         labels[lo:lo + label_lengths[i]].astype(np.int64),
                         str(d["texts"][i]), str(d["voices"][i]), f if is_raw else None))
            fo += lengths[i]
            lo += label_lengths[i]
    return utts


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", required=True)
    ap.add_argument("--split", choices=["train", "valid"], required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--per-job", type=int, default=100)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=47)
    ap.add_argument("--clean", action="store_true", help="no augmentation (validation)")
    ap.add_argument("--features-tool", required=True)
    ap.add_argument("--speed-perturb", type=speed_factors, default=None, metavar="FACTORS",
                    help=SPEED_HELP)
    a = ap.parse_args()
    if a.speed_perturb is not None and a.split != "train":
        ap.error("--speed-perturb is for training speech; the validation sets stay as spoken")
    os.makedirs(a.out, exist_ok=True)
    texts = am_text.sentences(a.count, a.seed + (0 if a.split == "train" else 7919),
                              am_lexicon.load())
    work = [(j, texts[j * a.per_job:(j + 1) * a.per_job], a.split, a.seed, a.features_tool, a.out,
             a.clean, a.speed_perturb) for j in range((a.count + a.per_job - 1) // a.per_job)]
    with Pool(a.jobs) as pool:
        for n, path in enumerate(pool.imap_unordered(run_job, work), 1):
            print("%s (%d/%d)" % (path, n, len(work)), flush=True)


if __name__ == "__main__":
    main()
