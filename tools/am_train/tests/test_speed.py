"""Speed perturbation of the training copies: the factors a setting names,
their draw, and the resampling by a factor."""

import argparse
import sys

import numpy as np
import pytest

from am_train.sources import am_synth

RATE = am_synth.RATE


def tone(hz, n, rate=RATE):
    return np.sin(2 * np.pi * hz * np.arange(n) / rate + 0.3)


def peak_hz(y, rate=RATE):
    """The strongest frequency of y: the peak of its Hann-windowed spectrum,
    zero-padded to bins of 1/16 Hz."""
    size = 16 * rate
    spec = np.abs(np.fft.rfft(y * np.hanning(len(y)), size))
    return np.argmax(spec) * rate / size


@pytest.mark.parametrize("factor", [0.8, 0.89, 0.9, 0.94, 1.06, 1.1, 1.12, 1.25])
def test_length_divided_by_the_factor(factor):
    for n in [999, 16000, 22051, 31337]:
        y = am_synth.speed_perturb(np.random.default_rng(n).standard_normal(n), factor)
        assert abs(len(y) - n / factor) <= 0.5


@pytest.mark.parametrize("factor", [0.89, 0.9, 0.94, 1.06, 1.1, 1.12])
@pytest.mark.parametrize("hz", [123.4, 440.0, 2999.0, 6100.0])
def test_tone_frequency_times_the_factor(hz, factor):
    x = tone(hz, 14321)
    y = am_synth.speed_perturb(x, factor)
    assert peak_hz(y) == pytest.approx(hz * factor, abs=0.5)
    assert np.sqrt(np.mean(y ** 2)) == pytest.approx(np.sqrt(np.mean(x ** 2)), rel=0.03)


def test_what_passes_half_the_rate_is_removed():
    # 7500 Hz times 1.12 is 8400 Hz, over the 8 kHz a 16 kHz signal holds:
    # removed, not folded back to 7600 Hz.
    x = tone(7500.0, 16000)
    y = am_synth.speed_perturb(x, 1.12)
    assert np.mean(y ** 2) < 0.01 * np.mean(x ** 2)


def test_factor_one_leaves_the_audio():
    x = np.random.default_rng(1).standard_normal(12345) * 1000
    np.testing.assert_array_equal(am_synth.speed_perturb(x, 1.0), x)
    off = am_synth.draw_speeds(None, "synth:47:0", 30)
    assert off == [1.0] * 30


@pytest.mark.parametrize("spec,want", [
    ("off", None),
    ("0.9,1.0,1.1", ("set", (0.9, 1.0, 1.1))),
    ("1.1,0.9,1.0,0.9", ("set", (0.9, 1.0, 1.1))),
    (" 1.06 ", ("set", (1.06,))),
    ("0.9-1.1", ("range", (0.9, 1.1))),
])
def test_settings(spec, want):
    assert am_synth.speed_factors(spec) == want


@pytest.mark.parametrize("spec", ["", "on", "1.1-0.9", "0.9-0.9", "0.9-1.1-1.2", "0.9,,1.1",
                                  "0,1", "3", "0.4-1.1", "nan", "-1.1", "0.9-inf"])
def test_settings_refused(spec):
    with pytest.raises(argparse.ArgumentTypeError):
        am_synth.speed_factors(spec)


@pytest.mark.parametrize("spec", ["0.9,1.0,1.1", "0.94,1.06", "0.9-1.1", "1.0-1.12"])
def test_draws_reproducible_and_inside(spec):
    setting = am_synth.speed_factors(spec)
    kind, values = setting
    draws = am_synth.draw_speeds(setting, "real:en:47:3", 400)
    assert draws == am_synth.draw_speeds(setting, "real:en:47:3", 400)
    assert draws != am_synth.draw_speeds(setting, "real:en:48:3", 400)
    assert draws != am_synth.draw_speeds(setting, "real:en:47:4", 400)
    if kind == "set":
        assert set(draws) == set(values)  # each drawn, nothing else
    else:
        assert values[0] <= min(draws) < values[0] + 0.02
        assert values[1] - 0.02 < max(draws) <= values[1]


def test_validation_speech_never_perturbed(monkeypatch, tmp_path):
    monkeypatch.setattr(sys, "argv", ["am_synth", "--out", str(tmp_path), "--split", "valid",
                                      "--count", "1", "--features-tool", "none",
                                      "--speed-perturb", "0.9,1.1"])
    with pytest.raises(SystemExit) as stop:
        am_synth.main()
    assert stop.value.code == 2
    assert not any(tmp_path.iterdir())
