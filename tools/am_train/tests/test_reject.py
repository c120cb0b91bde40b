"""The rule that picks a rejection threshold from a user's commands and
chatter (am_reject.choose), and the parsing of oxa_demo's readable texts."""

from am_train.evaluation import am_reject


def test_lowest_threshold_with_one_false_activation_an_hour_and_95_percent_kept():
    # 20 commands right with confidences 500..690, one wrong; chatter over 2
    # hours with confidences up to 480.
    kept = [(500 + 10 * i, True) for i in range(20)] + [(900, False)]
    chatter = [100, 200, 300, 480]
    t, met = am_reject.choose(kept, chatter, 2.0)
    # 201 leaves 2 false activations (300 and 480), 1 an hour: the lowest
    # threshold that meets the rule (101 leaves 1.5 an hour).
    assert met
    assert t == 201
    assert am_reject.curve(kept, chatter, 2.0, t) == (20, 2, 1.0)
    # Over one hour: at most 1 false activation, from 301 on.
    t, met = am_reject.choose(kept, chatter, 1.0)
    assert (t, met) == (301, True)


def test_fewest_false_activations_keeping_95_percent_when_no_threshold_reaches_both():
    # Chatter scoring among the commands: keeping 19 of the 20 (a
    # threshold of 510 or less) leaves at least 3 false activations in the
    # hour; 301 is the lowest threshold that leaves only those 3.
    kept = [(500 + 10 * i, True) for i in range(20)]
    chatter = [100, 200, 300, 520, 530, 540]
    t, met = am_reject.choose(kept, chatter, 1.0)
    assert (t, met) == (301, False)
    assert am_reject.curve(kept, chatter, 1.0, t) == (20, 3, 3.0)


def test_no_score_no_threshold():
    assert am_reject.choose([(None, False)], [], 1.0) == (None, False)


def test_parse_results_reads_both_scores_of_each_sentence():
    out = "\n".join([
        "added MLP_XN 1 (10 bytes)",
        "results (3):",
        '[readable #0] {"sc":"3120","mode":"fsa","ismandarin":"false","bg":"10","ed":"90",'
        '"ws":[{"sc":"0","w":"turn","slot":"","pinyin":"","boundary":""},'
        '{"sc":"0","w":"on","slot":"","pinyin":"","boundary":""}],"cf":"812"}',
        '[readable #1] {"sc":"0","bg":"-1","ed":"-1","ws":[{"sc":"0","w":","}]}',
        '[readable #2] {"sc":"2511","mode":"fsa","ismandarin":"false","bg":"1","ed":"2",'
        '"ws":[{"sc":"0","w":"stop","slot":"","pinyin":"","boundary":""}]}',
        "turn on",
    ])
    assert am_reject.parse_results(out) == [(3120, 812, "turn on"), (2511, None, "stop")]
    assert am_reject.normalise("Turn ON, the light!") == "turn on the light"


def test_slot_grammar_results_are_whole_sentences_and_cf_the_bundled():
    # A user's commands are compared whole: the [dec] section asks for the
    # sentence around the slot words, and for the confidence the bundled
    # rejection reads, whatever it said before.
    from am_train.evaluation.am_reject import bundled_dec
    got = bundled_dec("[oxa]\nx = 1\n[dec]\nwdec_param_fsa_slot_nbest = 1\ny = 2\n"
                      "wdec_param_confidence_unit = 0\n")
    assert got == ("[oxa]\nx = 1\n[dec]\nwdec_param_fsa_slot_nbest = 0\n"
                   "wdec_param_confidence_unit = 1\ny = 2\n")
    assert bundled_dec("[oxa]\n").endswith(
        "[dec]\nwdec_param_fsa_slot_nbest = 0\nwdec_param_confidence_unit = 1\n")


def test_user_report_chooses_the_score_the_bundled_rejection_compares(capsys):
    # sc + cf / 2 of the commands: 3050 to 3240 (whole part: cf 101 adds 50);
    # the chatter's 2900 and 2950 over one hour.
    assert am_reject.with_mean((3000, 101, "go")) == (3000, 101, "go", 3050)
    assert am_reject.with_mean((None, None, "")) == (None, None, "", None)
    commands = [("a.wav", "go")] * 20
    results = [(3000 + 10 * i, 101, "go") for i in range(20)]
    chatter = [(2900, 0, "go"), (2800, 300, "go")]
    am_reject.user_report(commands, results, chatter, 3600.0)
    out = capsys.readouterr().out
    assert 'score "sc + cf / 2"' in out
    # 2901 leaves the one at 2950: 1 an hour, all 20 kept.
    assert out.rstrip().endswith("woxa_param_reject_score = 2901\n"
                                 "woxa_param_reject_noise_drop = 0\n"
                                 "woxa_param_reject_threshold = 0")
