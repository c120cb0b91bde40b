"""The settings variants and the counts of the side-by-side validation run."""

import configparser

import pytest

from am_train.evaluation import am_compare

CFG = """[oxa]
woxa_param_bVadOn = 0
wdec_param_BeamThreshold = 40
[dec]
wdec_param_decoderNetType = fsa
wdec_param_BeamThreshold = 40
wdec_param_BeamThresholdLow = 7
[fea]
wfea_param_cmn_type = 3
[log]
wlog_param_log_level = 1
"""


def sections(text):
    """{section: {key: value}} in the order of the text."""
    p = configparser.ConfigParser(strict=True)
    p.optionxform = str
    p.read_string(text)
    return {s: dict(p[s]) for s in p.sections()}


def in_order(settings):
    return [(s, list(keys.items())) for s, keys in settings.items()]


@pytest.mark.parametrize("overrides", [
    [],
    # Replaced in its section only: [oxa]'s copy and the longer key stay.
    [("dec", "wdec_param_BeamThreshold", "20")],
    # New keys, in a section with a key after and in the last section.
    [("dec", "wdec_param_word_bonus", "6"), ("log", "wlog_param_x", "2")],
    [("fea", "wfea_param_cmn_type", "2"), ("fea", "wfea_param_warp", "1.06"),
     ("fea", "wfea_param_warp", "0.94")],
    # A section the text lacks, then a second key in it.
    [("mlp", "wmlp_param_acmodel_scale", "1.2"), ("mlp", "wmlp_is_need_add_pri", "true")],
])
def test_apply_overrides(overrides):
    # Oracle: the parsed settings with each override set in its dict (a
    # replaced key keeps its place, a new key and a new section go last).
    want = sections(CFG)
    for section, key, value in overrides:
        want.setdefault(section, {})[key] = value
    got = am_compare.apply_overrides(CFG, overrides)
    assert in_order(sections(got)) == in_order(want)
    # A second pass changes nothing.
    assert am_compare.apply_overrides(got, overrides) == got


def test_parse_variants():
    assert am_compare.parse_variant("b6=dec:wdec_param_word_bonus=6,fea: w = 1.06") == (
        "b6", [("dec", "wdec_param_word_bonus", "6"), ("fea", "w", "1.06")])
    assert am_compare.parse_variant("w2=oxa:woxa_param_warp_factors=1.06,1.12,dec:b=3") == (
        "w2", [("oxa", "woxa_param_warp_factors", "1.06,1.12"), ("dec", "b", "3")])
    assert am_compare.parse_override("dec", "k=a=b") == ("dec", "k", "a=b")
    for bad in ("b6", "=dec:k=1", "b6=dec:k", "b6=log:k=1", "b6=k=1"):
        with pytest.raises(ValueError):
            am_compare.parse_variant(bad)
    assert am_compare.column_names(["r40"], ["today"]) == {("r40", "today"): "r40"}
    assert am_compare.column_names(["r29", "r40"], ["today", "b6"])["r40", "b6"] == "r40 b6"
    assert am_compare.column_names(["r40"], ["b6"]) == {("r40", "b6"): "r40 b6"}


@pytest.mark.parametrize("argv, mode", [
    ([], "silence"), (["--pad-mode", "noise"], "noise"), (["--pad-mode=none"], "none"),
    (["--pad-mode", "silence"], "silence"),
])
def test_pad_mode(argv, mode):
    assert am_compare.parse_args(["--model", "r40=/m.bin"] + argv).pad_mode == mode


@pytest.mark.parametrize("argv", [["--pad-mode", "white"], ["--pad-mode"]])
def test_pad_mode_refused(argv):
    with pytest.raises(SystemExit):
        am_compare.parse_args(["--model", "r40=/m.bin"] + argv)


@pytest.mark.parametrize("mode", ["silence", "noise", "none"])
def test_pad_mode_reaches_grammar_decodes(monkeypatch, mode):
    # The mode for every grammar decode that pads; the tight set's rows
    # without --pad-edges stay without.
    got = []
    monkeypatch.setattr(am_compare.am_engine, "engine", lambda *a: got.append(a[-1]) or "")
    monkeypatch.setitem(am_compare._WORKER, ("today", "fsa"), "/work")
    for f in ({"grammar": "g", "wav": "a.wav"}, {"grammar": "g", "wav": "b.wav", "pad_edges": True},
              {"grammar": "g", "wav": "c.wav", "pad_edges": False}):
        am_compare.run_job({"kind": "engine", "index": 0, "column": "c", "model": "m",
                            "variant": "today", "file": f, "demo": "d", "lexicon": "l",
                            "fsa": "g.fsa", "pad_mode": mode})
    assert got == [mode, mode, False]


def files_and_results():
    """A file of each kind the totals tell apart, with results in two
    engine columns (A decodes every file, B not the tight set) and
    PocketSphinx (the real and games sets)."""
    files = [
        {"set": "real", "group": "klettres", "row": "k", "want": "a"},
        {"set": "real", "group": "klettres", "row": "k", "want": "b"},
        {"set": "real", "group": "tuxpaint", "row": "t", "want": "a wombat"},
        {"set": "real", "group": "ktuberling", "row": "n", "want": "egg"},
        {"set": "games", "group": "games", "row": "sky:lamb", "want": "hello"},
        {"set": "synth", "group": "sentences", "row": "sentences: clean", "cond": "clean",
         "voice": "espeak", "want": "open the door"},
        {"set": "synth", "group": "sentences", "row": "sentences: babble 10 dB",
         "cond": "babble 10 dB", "voice": "flite", "want": "stop"},
        {"set": "synth", "group": "short", "row": "short: x, radio channel",
         "cond": "radio channel", "voice": "espeak", "want": "A"},
        {"set": "synth", "group": "short", "row": "short: x, tight cut", "cond": "tight cut",
         "voice": "flite", "want": "B"},
        {"set": "tight", "group": "tight", "row": "tight, --pad-edges", "want": "hello"},
        {"set": "tight", "group": "tight", "row": "padded 0.3 s, --pad-edges", "want": "hello"},
    ]
    right = {"A": {0, 2, 3, 4, 5, 8, 9}, "B": {1, 6, 7}, "PocketSphinx": {0, 1, 4}}
    decoded = {"A": range(11), "B": range(9), "PocketSphinx": range(5)}
    results = {c: {i: files[i]["want"] if i in right[c] else "" for i in decoded[c]}
               for c in right}
    return files, results


def test_totals():
    files, results = files_and_results()
    got = dict(am_compare.totals(files, results, ["A", "B", "PocketSphinx"]))
    assert got == {
        "klettres (92)": [(1, 2), (1, 2), (2, 2)],
        "tuxpaint + ktuberling (129)": [(2, 2), (0, 2), (0, 2)],
        "klettres + tuxpaint + ktuberling (221)": [(3, 4), (1, 4), (2, 4)],
        "games' held-out voices (367)": [(1, 1), (0, 1), (1, 1)],
        "221 + 367": [(4, 5), (1, 5), (3, 5)],
        "synthetic: clean sentences": [(1, 1), (0, 1), None],
        "synthetic: noisy sentence rows (noise 10 dB + babble 10 dB + radio)":
            [(0, 1), (1, 1), None],
        "synthetic: short commands' babble + radio rows": [(0, 1), (1, 1), None],
        "synthetic: all rows (850)": [(2, 4), (2, 4), None],
        "tight set: tight, --pad-edges": [(1, 1), None, None],
        "tight set: tight, no --pad-edges": [None, None, None],
        "tight set: padded 0.3 s, --pad-edges": [(0, 1), None, None],
        "tight set: padded 0.3 s, no --pad-edges": [None, None, None],
    }
    # Only the sets the files hold.
    games = [f for f in files if f["set"] == "games"]
    assert [label for label, _ in am_compare.totals(games, {"A": {0: "hello"}}, ["A"])] == [
        "games' held-out voices (367)"]


def test_report_tables():
    files, results = files_and_results()
    lines = am_compare.report(files, results, ["A", "B", "PocketSphinx"],
                              ["real", "synth", "tight"])
    # The real set: a row per row name in order, the columns with results.
    at = lines.index("| real recordings | files | A | B | PocketSphinx |")
    assert lines[at + 2:at + 6] == ["| k | 2 | 1 | 1 | 2 |", "| t | 1 | 1 | 0 | 0 |",
                                    "| n | 1 | 1 | 0 | 0 |",
                                    "| all | 4 | 3 (75%) | 1 (25%) | 2 (50%) |"]
    # The games set was not asked for; PocketSphinx has no synthetic column,
    # B no tight one, and the tight table no "all".
    assert not any(line.startswith("| games' held-out voices |") for line in lines)
    assert "| synthetic held-out | files | A | B |" in lines
    assert "| sentences: clean | 1/1, 0/0 | 0/1, 0/0 |" in lines
    at = lines.index("| games' held-out clips, tight and padded | files | A |")
    assert lines[at + 2:at + 5] == ["| tight, --pad-edges | 1 | 1 |",
                                    "| padded 0.3 s, --pad-edges | 1 | 0 |", ""]
    assert "| tight set: tight, no --pad-edges | - | - | - |" in lines
