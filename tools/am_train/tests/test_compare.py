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
    monkeypatch.setattr(am_compare.am_engine, "engine_result",
                        lambda *a: (got.append(a[-1]) or "", {}))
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
        "synthetic: all rows": [(2, 4), (2, 4), None],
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


# Commands (right with no threshold, score) and chatter (accepted, score):
# a wrong command and a chatter file with nothing matched have scores that
# do not count, and a right command without a score is kept only with no
# threshold.
COMMANDS = [(True, 3000), (True, 2500), (True, 3300), (False, 3400), (True, None)]
CHATTER = [(True, 2600), (True, 2900), (False, 3500), (True, 3100)]
CURVE = [(None, 4, 3, 1.5), (2500, 3, 3, 1.5), (2600, 2, 3, 1.5), (2900, 2, 2, 1.0),
         (3000, 2, 1, 0.5), (3100, 1, 1, 0.5), (3300, 1, 0, 0.0)]


def test_rejection_curve():
    assert am_compare.am_curve.curve(COMMANDS, CHATTER, 2.0) == CURVE
    assert am_compare.am_curve.curve(COMMANDS, CHATTER, 2.0, [0, 3200, 9999]) == [
        CURVE[0], (0, 3, 3, 1.5), (3200, 1, 0, 0.0), (9999, 0, 0, 0.0)]
    # Without chatter audio there is no rate.
    assert am_compare.am_curve.curve(COMMANDS, [], 0.0)[:2] == [(None, 4, 0, None),
                                                                (2500, 3, 0, None)]


@pytest.mark.parametrize("max_per_hour, min_kept, want", [
    # 95% of 4 asks all 4, which only no threshold keeps, at 1.5 an hour.
    (1.0, 0.95, None),
    # Half of them: the first at 1 an hour or fewer (the bound itself meets).
    (1.0, 0.5, (2900, 2, 2, 1.0)),
    (0.0, 0.25, (3300, 1, 0, 0.0)),
    (0.0, 0.5, None),
    # No threshold is needed.
    (1.5, 0.95, (None, 4, 3, 1.5)),
])
def test_lowest_threshold_meeting_the_aim(max_per_hour, min_kept, want):
    assert am_compare.am_curve.lowest_meeting(CURVE, max_per_hour, min_kept) == want


@pytest.mark.parametrize("min_kept, want", [
    # All four: only no threshold keeps them.
    (0.95, (None, 4, 3, 1.5)),
    # Two of four: of the rows keeping two, 3000 lets the fewest through.
    (0.5, (3000, 2, 1, 0.5)),
    # One: the highest threshold, which lets none through.
    (0.25, (3300, 1, 0, 0.0)),
])
def test_fewest_false_activations_keeping_the_commands(min_kept, want):
    assert am_compare.am_curve.fewest_keeping(CURVE, min_kept) == want


@pytest.mark.parametrize("scores, want", [
    ([2536, 3352, 2825], list(range(2500, 3400, 100))),
    ([5], [5]),
    ([1, 3], [1, 2, 3]),
    ([-120, 80], list(range(-120, 81, 20))),
    ([100, 10000, None], list(range(0, 10001, 1000))),
    ([], []),
])
def test_shown_thresholds(scores, want):
    assert am_compare.am_curve.shown_thresholds(scores) == want


def curve_files():
    """The commands and chatter of COMMANDS and CHATTER as files of the
    command sets and a chatter set (half an hour each chatter file),
    decoded by the engine column A (scores `sc`, and `cf` the negated
    `sc`) and by PocketSphinx."""
    files, results, scores = [], {"A": {}, am_compare.PS: {}}, {"A": {}}
    for k, (ok, sc) in enumerate(COMMANDS):
        files.append({"set": ["real", "games", "people"][k % 3], "row": "r", "want": "go"})
        results["A"][k] = "go" if ok else "no"
        results[am_compare.PS][k] = "go" if k < 2 else ""
    for ok, sc in CHATTER:
        files.append({"set": "commands-oog", "row": "c", "want": "yes", "in_grammar": False,
                      "seconds": 1800.0})
        results["A"][len(files) - 1] = "stop" if ok else ""
        results[am_compare.PS][len(files) - 1] = "stop"
    for k, (_, sc) in enumerate(COMMANDS + CHATTER):
        if sc is not None:
            scores["A"][k] = {"sc": sc, "cf": -sc}
    return files, results, scores


def test_rejection_report(monkeypatch):
    files, results, scores = curve_files()
    lines = am_compare.rejection_report(files, results, scores, ["A", am_compare.PS])
    at = lines.index("### A by `sc`")
    assert lines[at + 2:at + 7] == [
        "4 of 5 commands right with no threshold; 2.00 h of chatter.", "",
        "| threshold | commands kept | of those right | false activations | per hour |",
        "| --- | --- | --- | --- | --- |", "| none | 4 | 100.0% | 3 | 1.5 |"]
    assert "| 3000 | 2 | 50.0% | 1 | 0.5 |" in lines[at:]
    # No threshold meets the aim; only none keeps 95% of the four.
    assert lines[lines.index("### A by `cf`") - 2] == (
        "No threshold meets the aim; the fewest false activations keeping 95% of the commands: "
        "none (4 commands kept, 100.0%; 3 false activations, 1.5 per hour).")
    # By cf (higher is more confident): the order turned round.
    at = lines.index("### A by `cf`")
    assert lines[at + 7:at + 9] == ["| -3300 | 3 | 75.0% | 3 | 1.5 |",
                                    "| -3200 | 2 | 50.0% | 3 | 1.5 |"]
    assert ("PocketSphinx at its defaults: 2 of 5 commands right; 4 false activations in "
            "2.00 h of chatter (2.0 per hour).") in lines
    # An aim some threshold meets: its row shown and marked.
    monkeypatch.setattr(am_compare.am_curve, "MIN_KEPT", 0.5)
    lines = am_compare.rejection_report(files, results, scores, ["A"])
    assert "| 2900 (lowest meeting the aim) | 2 | 50.0% | 2 | 1.0 |" in lines
    assert ("Lowest threshold meeting the aim: 2900 (2 commands kept, 50.0%; 2 false "
            "activations, 1.0 per hour).") in lines
    # Without cf no cf curve; without chatter or commands no section.
    for s in scores["A"].values():
        del s["cf"]
    lines = am_compare.rejection_report(files, results, scores, ["A"])
    assert "### A by `cf`" not in lines and "### A by `sc`" in lines
    assert am_compare.rejection_report(files[:5], results, scores, ["A"]) == []
    assert am_compare.rejection_report(files[5:], results, scores, ["A"]) == []


def test_synth_count(monkeypatch, tmp_path):
    base = ["--model", "r40=/m.bin", "--sets", "synth", "--work", str(tmp_path)]
    assert am_compare.parse_args(base).synth_count == 40
    with pytest.raises(SystemExit):
        am_compare.parse_args(base + ["--synth-count", "0"])
    # The count reaches the synthetic audio, whose cache it keys.
    got = []
    monkeypatch.setattr(am_compare, "cache_synth", lambda *a, **k: got.append(k["count"]) or [])
    assert am_compare.prepare(am_compare.parse_args(base + ["--synth-count", "400"])) == ([], {})
    assert got == [400]


def test_grammar_files(tmp_path):
    run = str(tmp_path)
    demo = tmp_path / "demo.fsa"
    demo.write_text("#FSA 1.0;\n0\t1\tstop\n;\n")
    files = [{"grammar": "g", "want": "a b"}, {"grammar": "g", "want": "c"},
             {"grammar": "g", "want": "x", "in_grammar": False},
             # Out of grammar alone: the grammar is the one its spec gives.
             {"grammar": "people-2", "want": "x", "in_grammar": False},
             {"grammar": "near-1", "want": "a b"}, {"grammar": "demo", "want": "x"},
             {"grammar": "/short.fsa", "want": "x"}, {"grammar": "network", "want": "x"}]
    specs = {"people-2": ("sentences", ["b c", "d"]), "near-1": ("choices", [["a", "e"], ["b"]]),
             "demo": ("file", str(demo), ["stop"])}
    got = am_compare.grammar_files(run, files[3:], specs, files)
    got.update(am_compare.grammar_files(run, files[:3], specs, files))
    assert sorted(got) == ["/short.fsa", "demo", "g", "near-1", "people-2"]
    text = {g: (open(f).read(), j and open(j).read()) for g, (f, j) in got.items()
            if g != "/short.fsa"}
    assert text["g"] == (am_compare.am_engine.engine_grammar(["a b", "c"]),
                         am_compare.am_real_speech.jsgf_grammar(["a b", "c"]))
    assert text["people-2"][0] == am_compare.am_engine.engine_grammar(["b c", "d"])
    assert text["near-1"] == (am_compare.am_near.choice_grammar([["a", "e"], ["b"]]),
                              am_compare.am_near.choice_jsgf([["a", "e"], ["b"]]))
    assert got["demo"][0] == str(demo)
    assert text["demo"][1] == am_compare.am_real_speech.jsgf_grammar(["stop"])
    assert got["/short.fsa"] == ("/short.fsa", None)


def test_cache_commands(monkeypatch, tmp_path):
    corpus = tmp_path / "corpus"
    words = ["YES", "GO", "NO", "GO", "UP", "STOP", "GO"]
    utts = ["s%d_%s" % (k % 2, w.lower()) + str(k) for k, w in enumerate(words)]
    (corpus / "audio" / "s0").mkdir(parents=True)
    (corpus / "audio" / "s1").mkdir()
    (corpus / "text").write_text("".join("%s\t%s\n" % (u, w) for u, w in zip(utts, words)))
    (corpus / "utt2spk").write_text("".join("%s s%d\n" % (u, k % 2) for k, u in enumerate(utts)))
    for k, u in enumerate(utts):
        if k != 4:  # one clip without its recording
            (corpus / "audio" / ("s%d" % (k % 2)) / (u + ".ogg")).write_bytes(b"")
    monkeypatch.setattr(am_compare.am_real_speech, "to_wav", lambda path, wav: (
        am_compare.am_validate.save_wav(wav, [0] * 8000)))
    grammars = [("people-1", ["go home"]), ("people-2", ["go"]), ("people-3", ["no way"])]
    got = am_compare.cache_commands(str(tmp_path / "cache"), str(corpus), grammars)
    # The clips with a recording by utterance id (s0_go6, s0_no2, s0_yes0,
    # s1_go1, s1_go3, s1_stop5), the i-th against grammar i mod 3; s1_go3
    # meets the grammar whose sentence it is and is left out.
    clips = sorted((u, w.lower()) for k, (u, w) in enumerate(zip(utts, words)) if k != 4)
    want = [(u, grammars[i % 3][0]) for i, (u, w) in enumerate(clips)
            if w not in grammars[i % 3][1]]
    assert [(f["id"], f["grammar"]) for f in got] == want
    assert len(want) == len(clips) - 1  # one "go" against the grammar holding it
    assert all(f["set"] == "commands-oog" and f["in_grammar"] is False and
               f["seconds"] == 0.5 for f in got)
    with pytest.raises(SystemExit):
        am_compare.cache_commands(str(tmp_path / "cache"), None, grammars)


def test_chatter_tables():
    # The new sets' totals, and per chatter set its accepted files per hour.
    files = [{"set": "people-near", "row": "people 1, near-alike words", "want": "a b"},
             {"set": "people-near", "row": "people 1, near-alike words", "want": "c"}]
    files += [{"set": s, "row": "r", "want": "x", "in_grammar": False, "seconds": 900.0}
              for s in ("games-oog", "games-oog", "commands-oog")]
    results = {"A": {0: "a b", 1: "e", 2: "stop", 3: "", 4: "go"}, "B": {2: "", 3: ""}}
    got = dict(am_compare.totals(files, results, ["A", "B"]))
    assert got == {"people held back, near-alike words": [(1, 2), None],
                   "games' lines against the demo grammar: accepted (fewer is better)":
                       [(1, 2), (0, 2)],
                   "command words against people's grammars: accepted (fewer is better)":
                       [(1, 1), None]}
    lines = am_compare.report(files, results, ["A", "B"], am_compare.SETS)
    at = lines.index("| games' held-out voices against the demo grammar (accepted) | files | A | B |")
    assert lines[at + 2:at + 5] == ["| r | 2 | 1 | 0 |",
                                    "| accepted per hour of audio (30.0 min) | 2 | 2.0 | 0.0 |", ""]
    at = lines.index("| speech commands against people's grammars (accepted) | files | A |")
    assert lines[at + 3] == "| accepted per hour of audio (15.0 min) | 1 | 4.0 |"
    assert "| all | 2 | 1 (50%) |" in lines
