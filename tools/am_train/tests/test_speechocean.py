"""The split of a read-speech corpus by speaker, its lexicon onto the
model's phones, and the counts of its validation sets."""

import os
import random

import numpy as np
import pytest

from am_train.common import am_lexicon
from am_train.evaluation import am_compare
from am_train.sources import am_speech_commands, am_speechocean


def write_corpus(root, speakers):
    """A corpus in Kaldi's layout: {speaker number: age}, two sentences a
    speaker, each with an (empty) recording."""
    lines = {"text": [], "utt2spk": [], "spk2age": []}
    for spk, age in speakers.items():
        # spk2age names speakers without leading zeros, utt2spk with them.
        lines["spk2age"].append("%d\t%d" % (spk, age))
        for k, words in enumerate(["WE CALL IT BEAR", "ZERO THREE  FIVE ONE"]):
            utt = "%05d%04d" % (spk, k)
            lines["text"].append("%s\t%s" % (utt, words))
            lines["utt2spk"].append("%s %04d" % (utt, spk))
            folder = os.path.join(root, "audio", "SPEAKER%04d" % spk)
            os.makedirs(folder, exist_ok=True)
            open(os.path.join(folder, utt + ".ogg"), "wb").close()
    for name, rows in lines.items():
        with open(os.path.join(root, name), "w") as f:
            f.write("\n".join(rows) + "\n")
    with open(os.path.join(root, "lexicon.txt"), "w") as f:
        f.write("WE\tW IY1\nCALL\tK AO1 L\nIT\tIH1 T\nBEAR\tB EH1 R\nZERO\tZ IH1 R OW0\n"
                "ZERO\tZ IY1 R OW0\nTHREE\tTH R IY1\nFIVE\tF AY1 V\nONE\tW AH1 N\n"
                "ONE\tXX1 N\n")


def test_held_back_speakers_are_a_fixed_draw_of_each_age_group():
    rng = random.Random(5)
    ages = {s: rng.randint(6, 60) for s in rng.sample(range(1, 10000), 125)}
    held = am_speechocean.held_back(ages)
    assert held == am_speechocean.held_back(dict(reversed(list(ages.items()))))
    children = {s for s in held if ages[s] <= am_speechocean.CHILD_AGE}
    assert len(children) == am_speechocean.HELD_CHILDREN
    assert len(held - children) == am_speechocean.HELD_ADULTS
    # A group smaller than its share is held back whole.
    assert am_speechocean.held_back({1: 7, 2: 40, 3: 41}) == {1, 2, 3}


def test_training_and_held_back_speakers_never_meet(tmp_path):
    speakers = {s: (8 if s % 3 == 0 else 30) for s in range(1, 61)}
    write_corpus(str(tmp_path), speakers)
    train, held = am_speechocean.split(str(tmp_path))
    assert len(train) + len(held) == 2 * len(speakers)
    assert not {u[1] for u in train} & {u[1] for u in held}
    assert len({u[1] for u in held}) == 25
    items, missing = am_speechocean.training_items(str(tmp_path))
    assert missing == 0 and len(items) == len(train)
    path, text, units, voice = next(i for i in items if i[1] == "zero three five one")
    # Stress digits dropped, the first pronunciation, the phone outside the
    # model's set leaving its pronunciation out.
    want = "Z IH R OW TH R IY F AY V W AH N".split()
    assert units == [am_lexicon.PHONE_INDEX[p] for p in want]
    assert voice.startswith("real:speechocean:") and os.path.exists(path)


def test_the_other_half_and_the_command_clips_train_every_speaker(tmp_path):
    # The test half's speakers: none held back, though their ages would
    # make a draw.
    other = tmp_path / "test100"
    speakers = {s: (8 if s % 2 else 30) for s in range(1, 61)}
    write_corpus(str(other), speakers)
    items, missing = am_speechocean.training_items(str(other), every_speaker=True)
    assert missing == 0 and len(items) == 2 * len(speakers)
    assert {v for *_, v in items} == {"real:speechocean-test:%04d" % s for s in speakers}
    # Command clips: speaker hashes as folders, one word each; a word the
    # lexicon lacks is counted, not trained.
    clips = tmp_path / "commands"
    rows = [("1eddce1d_right_3", "1eddce1d", "RIGHT"), ("2f813234_yes_0", "2f813234", "YES"),
            ("2f813234_wow_1", "2f813234", "WOW")]
    for utt, spk, _ in rows:
        os.makedirs(clips / "audio" / spk, exist_ok=True)
        open(clips / "audio" / spk / (utt + ".ogg"), "wb").close()
    (clips / "text").write_text("".join("%s\t%s\n" % (u, w) for u, _, w in rows))
    (clips / "utt2spk").write_text("".join("%s\t%s\n" % (u, s) for u, s, _ in rows))
    (clips / "lexicon.txt").write_text("RIGHT\tR AY T\nYES\tY EH1 S\n")
    items, missing = am_speech_commands.training_items(str(clips))
    assert missing == 1
    assert [(t, u, v) for _, t, u, v in items] == [
        ("right", [am_lexicon.PHONE_INDEX[p] for p in "R AY T".split()],
         "real:speech-commands:1eddce1d"),
        ("yes", [am_lexicon.PHONE_INDEX[p] for p in "Y EH S".split()],
         "real:speech-commands:2f813234")]


def test_validation_groups_leave_out_words_the_dictionary_lacks(tmp_path):
    write_corpus(str(tmp_path), {s: 30 for s in range(1, 41)})
    dictionary = {w: [["X"]] for w in "we call it bear zero three five".split()}
    groups, left_out = am_speechocean.validation_groups(str(tmp_path), dictionary)
    kept = [item for _, items in groups for item in items]
    assert left_out == len(kept) and all(w == "we call it bear" for _, _, w, _ in kept)


def test_steady_noise_is_pink_at_the_asked_level():
    n = 1 << 16
    y = am_compare.pink(n, np.random.default_rng(1))
    assert abs(np.mean(y ** 2) - 1) < 1e-6
    power = np.abs(np.fft.rfft(y)) ** 2
    freqs = np.fft.rfftfreq(n)

    def band(lo):
        return np.mean(power[(freqs >= lo) & (freqs < 2 * lo)])
    # 3 dB less power an octave up, over four octaves.
    for lo in (0.01, 0.02, 0.04, 0.08):
        assert 10 * np.log10(band(lo) / band(2 * lo)) == pytest.approx(3.0, abs=0.5)
