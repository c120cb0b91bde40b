"""The music measurement of voice activity: reading oxa_demo --utterances,
scoring segments against the commands, and the stream's layout."""

import random

import numpy as np

from am_train.evaluation import am_vad_music

# oxa_demo --utterances -f readable,vad: an utterance recognised, a closing
# separator result, an utterance that matched nothing (an empty sentence line)
# and the stream's closing result.
OUTPUT = """added MLP_XN 1 (2849512 bytes)
added MLP_VAD 4 (75804 bytes)
[vad #0] {"sc":"0","ws":[{"bg":"97","ed":"210","status":"SpeechNormal"}]}
[readable #0] {"sc":"3613","mode":"fsa","bg":"97","ed":"210","ws":[{"sc":"0","w":"open"}]}
Open  the garage door
[vad #1] {"sc":"0","ws":[{"bg":"438","ed":"3437","status":"SpeechNormal"}]}
[readable #1] {"sc":"0","bg":"-1","ed":"-1","ws":[{"sc":"0","w":","}]}

[readable #2] {"sc":"0","bg":"-1","ed":"-1","ws":[{"sc":"0","w":"."}]}
"""


def test_utterances_are_read_with_their_frames_and_sentences():
    assert am_vad_music.parse_utterances(OUTPUT) == [(97, 210, "open the garage door"),
                                                     (438, 3437, "")]


def test_score_counts_cut_segments_commands_right_and_segments_without_a_command():
    spans = [(100, 200), (1000, 1100), (5000, 5100)]
    texts = ["open the door", "stop the radio", "start the heater"]
    segments = [(97, 210, "open the door"),     # right
                (400, 3399, "stop the radio"),  # ran to the cut; holds the second
                (4000, 4050, "")]               # no command
    alone = ["open the door", "stop the radio", "stop the heater"]
    table = am_vad_music.score([("music", "x", None, spans, texts)], [segments], [alone], 3000)
    assert table == {"music": [1, 3, 1, 1, 3, 2, 2]}


def test_commands_lie_inside_the_background_and_apart():
    rng = random.Random(3)
    for _ in range(50):
        starts = am_vad_music.layout(rng)
        assert starts and 4.0 <= starts[0] <= 8.0
        assert all(b - a >= 10.0 for a, b in zip(starts, starts[1:]))
        assert starts[-1] < am_vad_music.STREAM_S - 4.0


def test_mix_puts_each_command_at_its_place_after_the_quiet():
    rate = am_vad_music.RATE
    background = np.zeros(am_vad_music.STREAM_S * rate)
    # A burst of 20 periods between silences: the mix cuts it to its sound.
    burst = np.sin(2 * np.pi * np.arange(1600) / 80)
    command = np.concatenate([np.zeros(800), burst, np.zeros(800)])
    pcm, spans = am_vad_music.mix(background, -35.0, 2.0, [command], [5.0], random.Random(1),
                                  np.random.default_rng(1))
    at = 7 * rate
    assert len(pcm) == (am_vad_music.STREAM_S + 2) * rate
    assert spans == [(at // 160, (at + 1599) // 160)]
    assert np.max(np.abs(pcm[:at])) < 20 and np.max(np.abs(pcm[at + 1600:])) < 20
    assert np.max(np.abs(pcm[at:at + 1599])) > 3000
