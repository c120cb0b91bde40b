"""The engine's option defaults as the training tools read them."""

import pytest

from am_train.common import am_engine


def test_engine_default(tmp_path):
    # The real key list: the acoustic scale and prior factor the export
    # calibrates for.
    assert am_engine.engine_default("wmlp_param_acmodel_scale") == pytest.approx(1.3)
    assert am_engine.engine_default("wmlp_param_acmodel_prior_factor") == pytest.approx(0.8)
    header = tmp_path / "fields.h"
    header.write_text("  M(I, a_b, b, 16000)   \\\n  X(F, a_bc, bc, -2.5f) \\\n"
                      "  X(S, a_s, s, \"x\")\n"
                      "  DEC(F, a_d, d, 0.25f) \\\n  RESCORE(I, a_r, r, 7)\n")
    assert am_engine.engine_default("a_b", str(header)) == 16000
    assert am_engine.engine_default("a_bc", str(header)) == -2.5
    # Rows of the added list name their module.
    assert am_engine.engine_default("a_d", str(header)) == 0.25
    assert am_engine.engine_default("a_r", str(header)) == 7
    for key in ("a", "a_s", "missing"):
        with pytest.raises(KeyError):
            am_engine.engine_default(key, str(header))


@pytest.mark.parametrize("pad, args", [
    (True, ["--pad-edges"]), ("silence", ["--pad-edges"]), ("noise", ["--pad-edges=noise"]),
    (False, []), (None, []), ("none", []),
])
def test_pad_arguments(pad, args):
    assert am_engine.pad_arguments(pad) == args


@pytest.mark.parametrize("bad", ["", "Noise", "white", 1])
def test_pad_arguments_refused(bad):
    with pytest.raises(ValueError):
        am_engine.pad_arguments(bad)


@pytest.mark.parametrize("lines, want", [
    # The sentence's own score, not a word's; the confidence when present.
    (['[htk #0] <s>', 'turn', '</s>',
      '[readable #0] {"sc":"2939","mode":"fsa","ws":[{"sc":"0","w":"turn"}]}',
      '[readable #1] {"sc":"0","bg":"-1","ed":"-1","ws":[{"sc":"0","w":"."}]}'], {"sc": 2939}),
    # The confidence as the engine writes it: the sentence's last field,
    # after its words.
    (['[readable #0] {"sc":"2939","mode":"fsa","ws":[{"sc":"0","w":"on"}],"cf":"612"}'],
     {"sc": 2939, "cf": 612}),
    (['[readable #0] {"sc":"-15","ws":[{"sc":"0","w":"on"}],"cf":"0"}'], {"sc": -15, "cf": 0}),
    # A word's score is not the sentence's.
    (['[readable #0] {"mode":"fsa","ws":[{"sc":"7","w":"on"}]}'], {}),
    (['results (0):', ''], {}),
])
def test_readable_scores(lines, want):
    assert am_engine.readable_scores(lines) == want
