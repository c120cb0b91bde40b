"""Recorded noise mixed at a ratio against the speech's active level, the
keywords set and the validation tables per noise condition."""

import numpy as np
import pytest

from am_train.evaluation import am_compare, am_noise


def burst(gen, speech, silence, level):
    """`speech` samples of noise-like speech of mean power `level` between
    two stretches of `silence` samples of faint hiss."""
    x = gen.standard_normal(speech)
    x *= np.sqrt(level / np.mean(x ** 2))
    pad = gen.standard_normal(silence) * 0.01 * np.sqrt(level)
    return np.concatenate([pad, x, pad]), level


@pytest.mark.parametrize("silence", [0, 16000, 80000])
@pytest.mark.parametrize("snr", [20.0, 10.0, 5.0])
def test_mix_sets_the_ratio_against_the_active_level(silence, snr):
    gen = np.random.default_rng(silence + int(snr))
    x, level = burst(gen, 16000, silence, 1e6)
    # The active level is the speech's, however much silence surrounds it.
    assert am_noise.active_power(x) == pytest.approx(level, rel=0.1)
    bank = {k: gen.standard_normal(50000) * (i + 1) for i, k in enumerate(am_noise.KIND_ORDER)}
    y, kind = am_noise.mix(x, "file-%d" % silence, snr, bank)
    added = y - x
    assert 10 * np.log10(am_noise.active_power(x) / np.mean(added ** 2)) == pytest.approx(
        snr, abs=0.05)
    # The same file gets the same noise; the kind is the one kind_of names.
    assert np.array_equal(am_noise.mix(x, "file-%d" % silence, snr, bank)[0], y)
    assert kind == am_noise.kind_of("file-%d" % silence)


def test_kinds_spread_and_offsets_loop():
    kinds = [am_noise.kind_of("utt%d" % i) for i in range(500)]
    assert {k: kinds.count(k) > 60 for k in am_noise.KIND_ORDER} == {
        k: True for k in am_noise.KIND_ORDER}
    noise = np.arange(10.0)
    assert list(am_noise.stretch(noise, 7, 6)) == [7, 8, 9, 0, 1, 2]


def test_bank_recordings_are_named_by_package():
    # Every recording lies under one of the two packages the recipe names.
    for paths in am_noise.KINDS.values():
        assert paths and all(p.startswith((am_noise.TUXPAINT, am_noise.LINCITY)) for p in paths)


def test_keywords_set_and_dictionary(monkeypatch, tmp_path):
    corpus = tmp_path / "kw"
    for d in ("alexa", "smart_mirror"):
        (corpus / "audio" / d).mkdir(parents=True)
    utts = [("alexa_1", "ALEXA"), ("smart_mirror_a", "SMART MIRROR"), ("alexa_2", "ALEXA")]
    (corpus / "text").write_text("".join("%s\t%s\n" % u for u in utts))
    (corpus / "lexicon.txt").write_text("ALEXA\tAH L EH K S AH\nSMART\tS M AA R T\n"
                                        "MIRROR\tM IH R ER\n")
    for u, _ in utts[:2]:  # alexa_2 has no recording
        k, _, i = u.rpartition("_")
        (corpus / "audio" / k / (i + ".ogg")).write_bytes(b"")
    dict_path = tmp_path / "cmu.dict"
    dict_path.write_text("smart S M AA R T\nmirror M IH R ER\nmirrors M IH R ER Z\n"
                         "mere M IH R\nsmarts S M AA R T S\n")
    merged = am_compare.keyword_dict(str(corpus), str(dict_path), str(tmp_path / "w" / "d.txt"))
    lexicon = am_compare.am_lexicon.load(merged)
    # Only the word the dictionary lacks is added.
    assert lexicon["alexa"] == [["AH", "L", "EH", "K", "S", "AH"]]
    assert open(merged).read().count("smart ") == 1
    words = tmp_path / "words"
    words.write_text("smart\nsmarts\nmirror\nmirrors\nmere\n")
    monkeypatch.setattr(am_compare.am_real_speech, "to_wav", lambda path, wav: (
        am_compare.am_validate.save_wav(wav, [0] * 800)))
    files, specs = am_compare.cache_keywords(str(tmp_path / "cache"), str(corpus), lexicon,
                                             str(words))
    assert [(f["id"], f["want"], f["grammar"]) for f in files] == [
        ("alexa_1", "alexa", "kw-alexa"), ("smart_mirror_a", "smart mirror", "kw-smart-mirror")]
    # Each word of a keyword first at its place, its near-alike words after.
    kind, places = specs["kw-smart-mirror"]
    assert kind == "choices" and [p[:3] for p in places] == [["smart", "smarts", "mirror"],
                                                             ["mirror", "mere", "mirrors"]]
    assert specs["kw-alexa"][1][0][0] == "alexa" and len(specs["kw-alexa"][1]) == 1


def test_noisy_copies_and_condition_table(monkeypatch, tmp_path):
    wavs = []
    for i in range(3):
        wavs.append(str(tmp_path / ("%d.wav" % i)))
        am_compare.am_validate.save_wav(wavs[-1], (np.arange(3200) % 50 - 25) * 100)
    files = [{"set": "people", "row": "r", "want": "a", "wav": wavs[0], "id": "u0"},
             {"set": "keywords-near", "row": "k", "want": "b", "wav": wavs[1], "id": "u1"},
             {"set": "synth", "row": "s", "want": "c", "wav": wavs[2], "id": "u2"}]
    monkeypatch.setattr(am_noise, "missing", lambda: [])
    monkeypatch.setattr(am_noise, "load_bank", lambda cache: {
        k: np.ones(100) for k in am_noise.KIND_ORDER})
    noisy = am_compare.cache_noisy(str(tmp_path / "cache"), files, [10.0, 5.0])
    # The real sets only, once per ratio, each to a file of its own.
    assert [(f["id"], f["noise"]) for f in noisy] == [
        ("u0", "10 dB"), ("u1", "10 dB"), ("u0", "5 dB"), ("u1", "5 dB")]
    assert len({f["wav"] for f in noisy}) == 4
    every = files + noisy
    results = {"A": {0: "a", 1: "b", 3: "a", 4: "x", 5: "a", 6: "b"},
               "PocketSphinx": {0: "a", 1: "", 3: "", 4: "", 5: "", 6: ""}}
    lines = am_compare.condition_table(every, results, ["A", "PocketSphinx"])
    assert lines[2:] == ["| people, clean | 1 | 1 | 1 |", "| people, 10 dB | 1 | 1 | 0 |",
                         "| people, 5 dB | 1 | 1 | 0 |", "| keywords-near, clean | 1 | 1 | 0 |",
                         "| keywords-near, 10 dB | 1 | 0 | 0 |",
                         "| keywords-near, 5 dB | 1 | 1 | 0 |",
                         "| all real sets, clean | 2 | 2 | 1 |",
                         "| all real sets, 10 dB | 2 | 1 | 0 |",
                         "| all real sets, 5 dB | 2 | 2 | 0 |",
                         "| sum over every real set and condition | 6 | 5 | 1 |"]
    # The clean totals leave the noisy copies out.
    assert dict(am_compare.totals(every, results, ["A"]))["keywords, near-alike words"] == [
        (1, 1)]
    # Without noise there is no such table, nor with chatter alone.
    assert am_compare.condition_table(files, results, ["A"]) == []
    chatter = [dict(f, set="orders-oog", in_grammar=False, seconds=1.0) for f in every]
    assert am_compare.condition_table(chatter, results, ["A"]) == []
    with pytest.raises(SystemExit):
        monkeypatch.setattr(am_noise, "missing", lambda: ["/x.wav"])
        am_compare.cache_noisy(str(tmp_path / "other"), files, [10.0])


def test_chatter_against_grammars_of_many_paths(monkeypatch, tmp_path):
    # Keywords against the next keyword's grammar, alphabetically, the last
    # against the first; the orders grammar's size.
    corpus = tmp_path / "kw"
    for d in ("alexa", "jarvis"):
        (corpus / "audio" / d).mkdir(parents=True)
        (corpus / "audio" / d / "1.ogg").write_bytes(b"")
    (corpus / "text").write_text("alexa_1\tALEXA\njarvis_1\tJARVIS\n")
    lexicon = {"alexa": [["AH", "L", "EH", "K", "S", "AH"]], "jarvis": [["JH", "AA", "R", "V",
                                                                        "AH", "S"]]}
    words = tmp_path / "words"
    words.write_text("")
    monkeypatch.setattr(am_compare.am_real_speech, "to_wav", lambda path, wav: (
        am_compare.am_validate.save_wav(wav, [0] * 1600)))
    files, specs = am_compare.cache_keywords(str(tmp_path / "c"), str(corpus), lexicon,
                                             str(words), ["keywords-oog"])
    assert [(f["set"], f["want"], f["grammar"], f["in_grammar"], f["seconds"])
            for f in files] == [("keywords-oog", "alexa", "kw-jarvis", False, 0.1),
                                ("keywords-oog", "jarvis", "kw-alexa", False, 0.1)]
    assert set(specs) == {"kw-alexa", "kw-jarvis"}
    paths = 1
    for place in am_compare.ORDER_PLACES:
        assert len(set(place)) == len(place)
        paths *= len(place)
    assert paths > 100000


def test_rejection_rule_in_every_condition():
    from am_train.evaluation import am_reject_rule as rule
    # Clean commands score high, noisy ones lower; chatter sits between.
    commands = {"clean": [(True, {"cf": v, "sc": 3000 + v}) for v in range(500, 600)] +
                         [(False, {"cf": 990, "sc": 3900})],
                "10 dB": [(True, {"cf": v, "sc": 2500 + v}) for v in range(200, 300)]}
    chatter = {("orders-oog", "clean"): ([(True, {"cf": 400, "sc": 2600}),
                                          (True, {"cf": 250, "sc": 2900}),
                                          (False, {})], 0.5)}
    # 95 of each condition's 100 right: the 10 dB commands bind.
    assert rule.highest_keeping(commands, "cf") == 205
    assert rule.highest_keeping(commands, "sc") == 2705
    assert rule.kept_share(commands, {"cf": 205}) == {"clean": (100, 100), "10 dB": (95, 100)}
    assert rule.false_per_hour(chatter, {"cf": 205}) == {("orders-oog", "clean"): (2, 4.0)}
    # Together: no threshold keeping 95% at 10 dB drops the chatter at cf 250,
    # sc 2900; an sc threshold drops the one at sc 2600 where cf alone cannot.
    assert rule.best_pair(commands, chatter, range(0, 1001, 10), range(2000, 3601, 25)) == (
        0, 2625, 1)
    # A command without a score keeps no threshold.
    assert rule.highest_keeping({"clean": [(True, {})] * 3}, "cf") is None


def test_level_spread_and_the_rule_that_follows_the_noise(tmp_path):
    from am_train.evaluation import am_level, am_reject_rule as rule
    square = lambda amps: np.concatenate([np.tile([a, -a], 80) for a in amps]).astype(np.int16)
    # The engine's LevelSpread on the same frames: 20 dB and 60 dB, 40 dB apart.
    assert am_level.spread_tenths(square([10] * 90 + [1000] * 10)) == 400
    assert am_level.spread_tenths(square([3] * 50 + [32767] * 50)) == 800
    # Digital silence and a padded edge's quiet noise are not counted.
    assert am_level.spread_tenths(square([0] * 50 + [32767] * 50)) == 0
    assert am_level.spread_tenths(square([2] * 10 + ([30] * 8 + [3000] * 2) * 10 + [2] * 10)) == 400
    assert am_level.spread_tenths(square([1000] * 9 + [0] * 91)) == am_level.NONE
    assert am_level.spread_tenths(square([10] * 96 + [1000] * 4)) == 0
    assert am_level.spread_tenths(square([10] * 8 + [1000])) == am_level.NONE
    path = str(tmp_path / "a.wav")
    am_compare.am_validate.save_wav(path, square([10] * 90 + [1000] * 10))
    assert am_level.wav_spread(path) == 400
    # The session's bar (rejection::noisy_threshold) at 3060 less 500.
    for spread, sc, cf, want in [(400, 2900, 320, True), (650, 2900, 318, False),
                                 (-1, 2900, 318, False), (80, 2400, 320, True),
                                 (0, 2400, 318, False), (240, 2650, 320, True),
                                 (241, 2650, 318, False)]:
        assert bool(am_level.kept(sc, cf, spread, 3060, 500)) == want, spread
    # Clean commands score high and noisy ones lower; so does the chatter,
    # which a fixed threshold keeping the noisy commands lets through.
    commands = {"clean": [(True, {"cf": 400, "sc": 3000 + v, "spread": 500})
                          for v in range(100)],
                "5 dB": [(True, {"cf": 400, "sc": 2500 + v, "spread": 100}) for v in range(100)]}
    chatter = {("orders-oog", "clean"): ([(True, {"cf": 400, "sc": 2950, "spread": 500})] * 4,
                                         1.0),
               ("orders-oog", "5 dB"): ([(True, {"cf": 400, "sc": 2450, "spread": 100})] * 2,
                                        1.0)}
    assert rule.highest_keeping(commands, "sc") == 2505
    got = rule.best_noise_rule(commands, chatter, range(2000, 4001, 5), range(0, 1001, 10))
    assert got[2] == 0 and 3150 < got[0] <= 3205
    assert all(k >= 95 for k, _ in rule.kept_share(commands, {"rule": got[:2]}).values())
    assert rule.false_per_hour(chatter, {"rule": got[:2]}) == {
        ("orders-oog", "clean"): (0, 0.0), ("orders-oog", "5 dB"): (0, 0.0)}
    # A floor of 99 of the 100 clean commands (sc + cf / 2 of 3200 to 3299)
    # brings the clean end down to 3200 from 3205, where the clean chatter
    # (3150) still fails.
    rows = [({"set": "real", "want": "a", "noise": c}, "a", sc)
            for c, rs in commands.items() for _, sc in rs]
    floors = rule.floor_rows(rows, dict([rule.parse_floor("real:clean=99")]))
    assert [len(r) for r, _ in floors] == [100]
    got = rule.best_noise_rule(commands, chatter, range(2000, 4001, 5), range(0, 1001, 10),
                               floors=floors)
    assert got[2] == 0 and got[0] == 3200
    assert rule.parse_floor("people-near:10 dB=46") == (("people-near", "10 dB"), 46)


def test_confusions_and_stops():
    from am_train.evaluation import am_confusions as conf
    assert conf.align(["T", "R", "IH", "P", "AH", "L"], ["D", "R", "IH", "B", "AH", "L"]) == [
        ("T", "D"), ("P", "B")]
    assert conf.align(["K", "AE", "T", "S"], ["K", "AE", "T"]) == [("S", None)]
    files = [{"set": "people-near", "want": "a triple shot"},
             {"set": "people-near", "want": "a triple shot", "noise": "10 dB"},
             {"set": "keywords-near", "want": "computer"},
             {"set": "people-near", "want": "a triple"},
             {"set": "people", "want": "triple"}]
    results = {"A": {"0": "a dribble shot", "1": "", "2": "commuter", "3": "a", "4": "double"}}
    got = conf.word_confusions(files, results, "A")
    assert got == {"clean": {("triple", "dribble"): 1, ("computer", "commuter"): 1},
                   "10 dB": {("", ""): 1}}
    lexicon = {"triple": [["T", "R", "IH", "P", "AH", "L"]],
               "dribble": [["D", "R", "IH", "B", "AH", "L"]],
               "computer": [["K", "AH", "M", "P", "Y", "UW", "T", "ER"]],
               "commuter": [["K", "AH", "M", "Y", "UW", "T", "ER"]]}
    assert conf.stop_confusions(got["clean"], lexicon) == {("T", "D"): 1, ("P", "B"): 1}


def test_training_noise_is_not_the_validation_noise(monkeypatch, tmp_path):
    sounds = tmp_path / "sounds"
    sounds.mkdir()
    for name in ("TraficHigh1.wav", "Blacksmith1.wav", "Water2.wav", "notes.txt"):
        (sounds / name).write_bytes(b"")
    monkeypatch.setattr(am_noise, "LINCITY", str(tmp_path))
    monkeypatch.setattr(am_noise, "MOH", str(tmp_path / "none"))
    # Validation's recordings (by name) never train.
    assert [p.rsplit("/", 1)[1] for p in am_noise.training_recordings()] == [
        "Blacksmith1.wav", "Water2.wav"]
    import random
    gen = np.random.default_rng(3)
    x = np.round(gen.standard_normal(8000) * 3000).astype(np.int16)
    bank = gen.standard_normal(20000)
    y = am_noise.add_training_noise(x, random.Random(5), bank, 10.0, 10.0)
    added = y.astype(np.float64) - x
    assert y.dtype == np.int16
    assert 10 * np.log10(am_noise.active_power(x.astype(np.float64)) / np.mean(added ** 2)) == \
        pytest.approx(10.0, abs=0.1)
    assert np.array_equal(am_noise.add_training_noise(x, random.Random(5), bank, 10.0, 10.0), y)
