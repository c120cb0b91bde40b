"""Babble and radio channels of the training augmentation."""

import random

import numpy as np
import pytest

from am_train.sources import am_synth

RATE = am_synth.RATE


def power(x):
    return np.mean(x ** 2)


def above(x, hz):
    """The share of x's energy above `hz`."""
    p = np.abs(np.fft.rfft(x)) ** 2
    return p[np.fft.rfftfreq(len(x), 1.0 / RATE) > hz].sum() / p.sum()


def talker(gen, seconds, rate):
    """Noise bursts of syllable rate, shorter than the utterances below."""
    n = int(seconds * rate)
    return gen.standard_normal(n) * (1.2 + np.sin(np.arange(n) * 2 * np.pi * 4 / rate)), rate


@pytest.fixture
def talkers():
    gen = np.random.default_rng(5)
    clips = [talker(gen, 0.3 + 0.1 * k, (16000, 22050)[k % 2]) for k in range(7)]
    clips.insert(2, (np.zeros(4000), RATE))  # silent: no talker
    return am_synth.babble_pool(clips)


def test_babble_snr_and_cover(talkers):
    # Never the utterance's own sentence, nor a silent clip.
    said = ["go", "stop", "go", "stop", "left", "right", "up", "down"]
    pool = am_synth.others(talkers, said, 1)
    assert [id(t) for t in pool] == [id(talkers[k]) for k in (0, 4, 5, 6, 7)]
    x = talker(np.random.default_rng(9), 2.0, RATE)[0] * 3000
    for seed in range(5):
        rng = random.Random(seed)
        snr = rng.uniform(5, 20)
        noise = am_synth.add_noise(x, am_synth.babble(len(x), pool, rng), snr) - x
        assert 10 * np.log10(power(x) / power(noise)) == pytest.approx(snr, abs=0.1)
        # Babble through the whole utterance, past the end of every talker's clip.
        quarters = [power(q) for q in np.array_split(noise, 8)]
        assert min(quarters) > 0.1 * power(noise)


def test_radio_band_limited():
    x = np.random.default_rng(2).standard_normal(RATE) * 2000
    for seed in range(8):
        y = am_synth.radio(x, random.Random(seed))
        assert len(y) == len(x)
        assert power(y) == pytest.approx(power(x))
        assert above(y, 3400) < 0.03 * above(x, 3400)
        np.testing.assert_array_equal(y, am_synth.radio(x, random.Random(seed)))


@pytest.mark.parametrize("law", ["mu", "a"])
def test_companding_round_trip(law):
    # Within half a step of the coarsest (loudest) segment, and in order.
    z = np.linspace(-1, 1, 4001)
    y = am_synth.companding(z, law)
    assert np.max(np.abs(y - z)) < 0.025
    assert np.all(np.diff(y) >= 0)


def test_augment_deterministic(talkers):
    x, rate = talker(np.random.default_rng(4), 1.0, 22050)
    pool = [t for t in talkers if t is not None]
    for seed in range(12):
        a = am_synth.augment(x, rate, random.Random(seed), talkers=pool)
        np.testing.assert_array_equal(a, am_synth.augment(x, rate, random.Random(seed),
                                                          talkers=pool))
