import numpy as np
import pytest

torch = pytest.importorskip("torch")

from am_train.sources.games import am_game_speech as gs
from am_train.common import am_lexicon
from am_train.training import am_train

LEXICON = {w: [["AH"]] for w in "i'm rich you couldn't pilot a paper bag two hundred".split()}


@pytest.mark.parametrize("text, words, reason", [
    ("I'm RICH!", "i'm rich", None),
    ("You couldn't pilot a... <gulp> paper bag (sigh)", "you couldn't pilot a paper bag", None),
    ("200 BAG", "two hundred bag", None),
    ("I'm Foster", None, "not in the dictionary"),
    ("(sigh)", None, "no words"),
    (None, None, "no text"),
    ("   ", None, "no text"),
])
def test_words_of(text, words, reason):
    assert gs.words_of(text, LEXICON) == (words, reason)


def row(game, speaker, n=1, reason="", score="-0.5", words="w"):
    return [{"game": game, "clip": "%s:%s%d" % (game, speaker, i), "speaker": speaker,
             "seconds": "2.0", "words": "%s %s%d" % (words, speaker, i) if words else "", "reason": reason,
             "score": score, "per": "0.1"} for i in range(n)]


def test_held_out_and_kept():
    rows = (row("g", "hero", 300) + row("g", "a", 90) + row("g", "b", 60) + row("g", "c", 40) +
            row("g", "d", 40) + row("g", "e", 10) + row("h", "x", 50) + row("h", "y", 40))
    held = gs.held_out_speakers(rows)
    # The two after the two largest, ties by name; a game with two speakers keeps both.
    assert held == {"b", "c"}
    train, dropped = gs.kept(rows + row("g", "hero", 2, reason="no text", words="") +
                             row("g", "a", 3, score="-3.0"), -1.0, held)
    assert dropped == {"held-out speaker": 100, "no text": 2, "alignment score under -1": 3}
    assert {r["speaker"] for r in train} == {"hero", "a", "d", "e", "x", "y"}
    # The validation takes held-out speakers only, one clip per sentence.
    val = gs.validation_clips(rows + row("g", "b", 5), held, 90, 47)
    assert {r["speaker"] for r in val} == {"b", "c"} and len(val) == 90
    assert len({r["words"] for r in val}) == len(val)


def test_alignment_scores_the_right_words_higher():
    # A network whose outputs follow the frames: each frame says its unit.
    labels = [am_lexicon.PHONE_INDEX[p] for p in "HH EH L OW".split()]

    class Shown(torch.nn.Module):
        def inputs(self, frames, offset, runtime=False):
            return frames

        def forward(self, x):
            return x * 8.0

    frames = []
    for u in labels:
        for k in (u, am_lexicon.BLANK):
            f = np.zeros(am_lexicon.OUTPUTS, dtype=np.float32)
            f[k] = 1
            frames += [f, f]
    frames = np.array(frames)
    right, per = gs.alignment(Shown(), frames, labels)
    wrong, wrong_per = gs.alignment(Shown(), frames, labels[::-1])
    assert per == 0 and wrong_per > 0
    assert right > -1.0 > wrong
    # Too few vectors for the labels: the lowest score.
    assert gs.alignment(Shown(), frames[:2], labels) == (-99.0, 1.0)
    assert am_train.greedy(np.argmax(frames, 1)) == labels
