"""How the scores of a grammar result separate what a command grammar
holds from what it does not, for the two scores of the readable result: the
sentence score "sc" and the confidence against the decoder's phone loop
"cf" (docs/engine.md, "Rejecting what the grammar does not hold").

Without recordings: sentences of the grammar and sentences outside it (near
misses made from grammar sentences by changing, dropping, adding or swapping
a word, and everyday commands of the training text's kind), spoken by the
held-out voices (espeak-ng en-gb-x-rp with its variants, flite rms; clean),
recognised one by one through the engine's public interface (oxa_demo) as an
English session with the grammar compiler and the grammar decoder, the path
of scripts/recognize.sh. Prints what came back, the scores' spread, the
accept and reject rates at candidate thresholds and the threshold that
accepts the most right commands for the fewest sentences outside the
grammar.

With a user's recordings (--commands and --chatter): the commands, each a
recording with its transcript, are recognised one by one as
scripts/recognize.sh does; the chatter, recordings of speech and sound the
grammar should not take, is cut into utterances by voice activity detection
(the English voice activity model, models/en/en-vad.bin) as an always
listening application hears it, and every utterance that comes back with a
sentence is a false activation. Prints, for each score, the curve of the
share of commands kept (recognised right and at or above the threshold)
against the false activations per hour of chatter (also for "sc + cf / 2",
which the bundled model's rejection compares), and the threshold to use on
it, as woxa_param_reject_score with no drop (the noise of the recordings is
the room's): the lowest whose false activations are at most 1 an hour while it
keeps at least 95% of the commands recognised right without a threshold;
when none does, of those keeping 95%, the one that lets the fewest false
activations through, the lowest such (the rule that chose the bundled
model's threshold, models/en/RECIPE.md)."""

import argparse
import json
import os
import random
import re
import subprocess
import tempfile
import wave
from multiprocessing import Pool

from ..sources import am_synth, am_text
from . import am_validate


def grammar_arcs(path):
    arcs = {}
    for line in open(path):
        f = line.split()
        if len(f) == 3 and f[0].isdigit() and f[1].isdigit():
            arcs.setdefault(int(f[0]), []).append((int(f[1]), f[2].lower()))
    return arcs


def grammar_language(arcs):
    """Every sentence of an acyclic grammar (final nodes: no arc leaves)."""
    out = set()

    def walk(node, words):
        if node not in arcs:
            out.add(" ".join(w for w in words if w != "-"))
            return
        for to, w in arcs[node]:
            walk(to, words + [w])

    walk(0, [])
    return out


def near_miss(words, vocabulary, rng):
    w = list(words)
    op = rng.choice(["change", "change", "drop", "add", "swap"])
    i = rng.randrange(len(w))
    if op == "change":
        w[i] = rng.choice(vocabulary)
    elif op == "drop" and len(w) > 1:
        del w[i]
    elif op == "add":
        w.insert(rng.randrange(len(w) + 1), rng.choice(vocabulary))
    elif op == "swap" and len(w) > 1:
        j = min(i + 1, len(w) - 1) if i + 1 < len(w) else i - 1
        w[i], w[j] = w[j], w[i]
    return " ".join(w)


def outside_sentences(inside, language, count, rng):
    """Half near misses of grammar sentences, half everyday commands; none
    of them a sentence of the grammar."""
    grammar_words = sorted({w for s in language for w in s.split()})
    vocabulary = grammar_words + am_text.ALL_WORDS
    out = []
    while len(out) < count:
        if len(out) % 2 == 0:
            s = near_miss(rng.choice(inside).split(), vocabulary, rng)
        else:
            s = am_text.command(rng)
        if s not in language and s.strip():
            out.append(s)
    return out


def speak(item):
    """(index, text, seed) -> int16 samples by a held-out voice."""
    i, text, seed = item
    rng = random.Random(seed)
    x, rate = am_validate.held_out_utterance(i, text, rng)
    return am_validate.condition(x, rate, "clean", rng)


def parse_results(out):
    """oxa_demo's printed texts -> [(sc, cf, words)], one per utterance that
    came back with a sentence (the readable elements with a "mode": not the
    separators and closing punctuation); only the first hypothesis."""
    got = []
    for m in re.finditer(r"^\[readable #\d+\] (\{.*\})$", out, re.M):
        sentence = m.group(1).split("`")[0]
        head = re.match(r'\{"sc":"(-?\d+)","mode"', sentence)
        if head is None:
            continue
        cf = re.search(r'\],"cf":"(-?\d+)"\}$', sentence)
        words = re.findall(r'"w":"([^"]*)"', sentence)
        got.append((int(head.group(1)), int(cf.group(1)) if cf else None, " ".join(words)))
    return got


def recognise(item):
    """(work dir, oxa_demo command, samples or a file's path) -> [(sc, cf,
    words)] for each utterance with a sentence."""
    work, command, audio = item
    path = audio if isinstance(audio, str) else am_validate.write_wav(work, audio)
    out = subprocess.run(command + [path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=True).stdout.decode("utf-8", "replace")
    return parse_results(out)


def first(results):
    """One utterance's result: (sc, cf, words), or (None, None, "")."""
    return results[0] if results else (None, None, "")


def run_all(items, jobs, work, command):
    """Each item (samples or a file's path) through `command(dir)` in one of
    `jobs` copies of `work` (its oxa.cfg and Kestrum.cfg)."""
    dirs = []
    for j in range(jobs):
        d = os.path.join(work, "job%d" % j)
        os.makedirs(d, exist_ok=True)
        for name in ("oxa.cfg", "Kestrum.cfg"):
            if os.path.exists(os.path.join(work, name)):
                with open(os.path.join(work, name)) as src, open(os.path.join(d, name), "w") as f:
                    f.write(src.read())
        dirs.append(d)
    jobs_items = [(dirs[k % jobs], command(dirs[k % jobs]), pcm) for k, pcm in enumerate(items)]
    # One job per work directory at a time: each chunk runs its jobs in
    # parallel, one per directory.
    out = []
    with Pool(jobs) as pool:
        for at in range(0, len(jobs_items), jobs):
            out += pool.map(recognise, jobs_items[at:at + jobs])
    return out


def rates(inside, outside, threshold):
    """Shares accepted at `threshold` (score >= threshold): in-grammar
    utterances recognised right, in-grammar accepted at all, out-of-grammar
    accepted."""
    ok = sum(1 for s, right in inside if s is not None and s >= threshold and right)
    any_in = sum(1 for s, _ in inside if s is not None and s >= threshold)
    out = sum(1 for s in outside if s is not None and s >= threshold)
    return ok / len(inside), any_in / len(inside), out / len(outside)


# The two scores of a readable result: their index in a result, the step of
# the thresholds tried and of the table's rows.
SCORES = (("sc", 0, 50, 200), ("cf", 1, 10, 100))
# With a user's recordings also sc + cf / 2, which the bundled model's
# rejection compares (woxa_param_reject_score).
MEAN = "sc + cf / 2"
USER_SCORES = SCORES + ((MEAN, 3, 50, 200),)


def with_mean(result):
    """(sc, cf, words) -> (sc, cf, words, the whole part of sc + cf / 2 or
    None)."""
    sc, cf, words = result[:3]
    return (sc, cf, words, None if sc is None or cf is None else (2 * sc + cf) // 2)


def report(texts, results, count, heading):
    got_in = results[:count]
    got_out = results[count:]
    inside = texts[:count]
    print(heading)
    right = sum(1 for (_, _, w), t in zip(got_in, inside) if w == t)
    wrong = sum(1 for (s, _, w), t in zip(got_in, inside) if s is not None and w != t)
    print("in-grammar: %d utterances, %d recognised right, %d as another sentence, "
          "%d with nothing matched" % (count, right, wrong,
                                        sum(1 for s, _, _ in got_in if s is None)))
    print("out-of-grammar: %d utterances, %d came back as a command, %d with nothing matched"
          % (count, sum(1 for s, _, _ in got_out if s is not None),
             sum(1 for s, _, _ in got_out if s is None)))
    for name, k, unit, step in SCORES:
        inside_scores = [(r[k], r[2] == t) for r, t in zip(got_in, inside)]
        outside_scores = [r[k] for r in got_out]
        if all(s is None for s, _ in inside_scores) and all(s is None for s in outside_scores):
            continue
        print()
        print('score "%s"' % name)

        def spread(what, xs):
            xs = sorted(x for x in xs if x is not None)
            if not xs:
                print("%s: no score" % what)
                return
            q = lambda p: xs[min(len(xs) - 1, int(p * len(xs)))]
            print("%s scores: min %d, 10%% %d, median %d, 90%% %d, max %d" %
                  (what, xs[0], q(0.1), q(0.5), q(0.9), xs[-1]))

        spread("in-grammar, right", [s for s, r in inside_scores if r])
        spread("in-grammar, wrong", [r[k] for r, t in zip(got_in, inside)
                                     if r[0] is not None and r[2] != t])
        spread("out-of-grammar", outside_scores)

        scores = sorted({s for s, _ in inside_scores if s is not None} |
                        {s for s in outside_scores if s is not None})
        if not scores:
            continue
        # The threshold, a multiple of the unit, that accepts the most right
        # commands for the fewest out-of-grammar sentences (the lowest such).
        candidates = range((scores[0] // unit) * unit, scores[-1] + 2 * unit, unit)
        best = max(candidates, key=lambda t: (rates(inside_scores, outside_scores, t)[0] -
                                              rates(inside_scores, outside_scores, t)[2], -t))
        grid = sorted({best} | set(range((scores[0] // step) * step, scores[-1] + step, step)))
        print()
        print("| threshold | in-grammar right, accepted | in-grammar accepted | "
              "out-of-grammar accepted | out-of-grammar rejected |")
        print("| --- | --- | --- | --- | --- |")
        for t in grid:
            ok, any_in, out = rates(inside_scores, outside_scores, t)
            mark = " (chosen)" if t == best else ""
            print("| %d%s | %.1f%% | %.1f%% | %.1f%% | %.1f%% |" %
                  (t, mark, 100 * ok, 100 * any_in, 100 * out, 100 * (1 - out)))
        ok, any_in, out = rates(inside_scores, outside_scores, best)
        print()
        print("chosen %s threshold %d: accepts %.1f%% of in-grammar utterances recognised right "
              "(%.1f%% without a threshold), %.1f%% of out-of-grammar utterances "
              "(%.1f%% without a threshold)" %
              (name, best, 100 * ok, 100 * right / count, 100 * out,
               100 * sum(1 for s in outside_scores if s is not None) / count))


# ---------------------------------------------------------------- a user's recordings

def normalise(text):
    """A transcript or a result as words to compare: lower case, letters,
    digits and apostrophes."""
    return " ".join(re.sub(r"[^a-z0-9' ]+", " ", text.lower()).split())


def read_commands(path):
    """A list of commands: each line a recording's path (relative to the
    list's folder), a tab and its transcript. -> [(path, transcript)]"""
    out = []
    base = os.path.dirname(os.path.abspath(path))
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        if "\t" not in line:
            raise SystemExit("%s:%d: no tab between the recording and its transcript" % (path, n))
        audio, text = line.split("\t", 1)
        out.append((os.path.join(base, audio), normalise(text)))
    return out


def read_chatter(path):
    """Chatter recordings: a folder's .wav files, or a list of paths (one a
    line, relative to the list's folder)."""
    if os.path.isdir(path):
        return sorted(os.path.join(path, f) for f in os.listdir(path) if f.lower().endswith(".wav"))
    base = os.path.dirname(os.path.abspath(path))
    return [os.path.join(base, line.strip()) for line in open(path, encoding="utf-8")
            if line.strip() and not line.startswith("#")]


def wav_seconds(path):
    """The length of a 16 kHz mono 16-bit WAV file, which oxa_demo takes."""
    try:
        with wave.open(path) as w:
            if (w.getframerate(), w.getnchannels(), w.getsampwidth()) != (16000, 1, 2):
                raise SystemExit("%s: not 16 kHz mono 16-bit (sox IN -r 16000 -c 1 -b 16 OUT.wav)"
                                 % path)
            return w.getnframes() / 16000.0
    except (wave.Error, EOFError) as e:
        raise SystemExit("%s: not a WAV file (%s)" % (path, e))


def curve(kept, chatter, hours, threshold):
    """At `threshold`: commands right and kept, false activations, per hour."""
    k = sum(1 for s, right in kept if right and s is not None and s >= threshold)
    fa = sum(1 for s in chatter if s is not None and s >= threshold)
    return k, fa, fa / hours


def choose(kept, chatter, hours):
    """The threshold of the rule (module text); None without a score."""
    values = {s for s, _ in kept if s is not None} | {s for s in chatter if s is not None}
    if not values:
        return None, False
    candidates = sorted({0} | values | {v + 1 for v in values})
    right = max(1, sum(1 for s, r in kept if r and s is not None))
    for t in candidates:
        k, _, per_hour = curve(kept, chatter, hours, t)
        if per_hour <= 1.0 and k >= 0.95 * right:
            return t, True
    # None does both: of the thresholds keeping 95% of the commands, the one
    # letting the fewest false activations through (the lowest on a tie).
    keeping = [t for t in candidates if curve(kept, chatter, hours, t)[0] >= 0.95 * right]
    return min(keeping, key=lambda t: (curve(kept, chatter, hours, t)[1], t)), False


def user_report(commands, command_results, chatter_results, seconds):
    hours = max(seconds, 1e-9) / 3600.0
    n = len(commands)
    right = sum(1 for (_, t), r in zip(commands, command_results) if normalise(r[2]) == t)
    print("commands: %d recordings, %d recognised right, %d as another sentence, "
          "%d with nothing matched" %
          (n, right, sum(1 for (_, t), r in zip(commands, command_results)
                         if r[0] is not None and normalise(r[2]) != t),
           sum(1 for r in command_results if r[0] is None)))
    print("chatter: %.2f hours, %d utterances came back with a sentence, "
          "%.1f false activations per hour without a threshold" %
          (hours, len(chatter_results), len(chatter_results) / hours))
    # The bundled model's rejection compares sc + cf / 2 (whole part: the
    # engine keeps a result at or above a whole threshold exactly then).
    command_results = [with_mean(r) for r in command_results]
    chatter_results = [with_mean(r) for r in chatter_results]
    chosen = {}
    for name, k, _, step in USER_SCORES:
        kept = [(r[k], normalise(r[2]) == t) for (_, t), r in zip(commands, command_results)]
        chatter = [r[k] for r in chatter_results]
        values = sorted({s for s, _ in kept if s is not None} | {s for s in chatter if s is not None})
        if not values:
            continue
        t, met = choose(kept, chatter, hours)
        chosen[name] = (t, met)
        # The curve: the thresholds at which the false activations change
        # (one above each chatter score; at most 30 of them) and a grid up
        # to the highest score.
        steps = sorted({v + 1 for v in chatter if v is not None})
        if len(steps) > 30:
            steps = steps[::max(1, len(steps) // 29)]
        steps = sorted({0, t} | set(steps) |
                       set(range((values[0] // step) * step, values[-1] + 1, step)))
        print()
        print('score "%s": commands kept (right and at or above the threshold) against false '
              "activations per hour of chatter" % name)
        print()
        print("| threshold | commands kept | of those right without a threshold | "
              "false activations | per hour |")
        print("| --- | --- | --- | --- | --- |")
        for s in steps:
            kk, fa, per = curve(kept, chatter, hours, s)
            print("| %d%s | %d (%.1f%%) | %.1f%% | %d | %.2f |" %
                  (s, " (chosen)" if s == t else "", kk, 100.0 * kk / max(1, n),
                   100.0 * kk / max(1, right), fa, per))
    print()
    for name, k, _, _ in USER_SCORES:
        if name not in chosen:
            continue
        t, met = chosen[name]
        kk, fa, per = curve(
            [(r[k], normalise(r[2]) == c) for (_, c), r in zip(commands, command_results)],
            [r[k] for r in chatter_results], hours, t)
        print("%s threshold %d (%s): keeps %d of the %d commands recognised right, "
              "%.2f false activations per hour" %
              (name, t, "at most 1 an hour, 95% of the commands kept" if met else
               "no threshold reaches both: the fewest false activations keeping 95%", kk, right, per))
    if MEAN in chosen:
        # The threshold for the noise of these recordings: no drop.
        print()
        print("woxa_param_reject_score = %d" % chosen[MEAN][0])
        print("woxa_param_reject_noise_drop = 0")
        print("woxa_param_reject_threshold = 0")
    elif "cf" in chosen:
        print()
        print("woxa_param_reject_threshold = %d" % chosen["cf"][0])


# The [dec] settings of models/en/oxa.cfg that the tools' settings (en_resources
# --oxa-cfg) leave out and these measurements need: a grammar with slots
# returns its whole sentence, and "cf" is the worst word's, as the bundled
# rejection reads it.
BUNDLED_DEC = (("wdec_param_fsa_slot_nbest", "0"), ("wdec_param_confidence_unit", "1"))


def bundled_dec(cfg):
    """`cfg` (oxa.cfg text) with BUNDLED_DEC in its [dec] section, replacing
    any value there."""
    keys = "|".join(k for k, _ in BUNDLED_DEC)
    lines = [x for x in cfg.splitlines() if not re.match(r"\s*(%s)\s*=" % keys, x)]
    at = next((i for i, x in enumerate(lines) if x.strip() == "[dec]"), None)
    add = ["%s = %s" % kv for kv in BUNDLED_DEC]
    if at is None:
        lines += ["[dec]"] + add
    else:
        lines[at + 1:at + 1] = add
    return "\n".join(lines) + "\n"


def engine_setup(a, work, grammar_path, vad):
    """The lexicon, oxa.cfg (and with `vad` Kestrum.cfg) in `work`; returns
    the oxa_demo command for a job directory."""
    lexicon = os.path.join(work, "lexicon.bin")
    if not os.path.exists(lexicon):
        subprocess.run([a.en_resources, "--dict", a.dict, "--lexicon", lexicon], check=True)
    params = subprocess.run([a.en_resources, "--session-parameters"], stdout=subprocess.PIPE,
                            check=True).stdout.decode("utf-8").split("\n")
    # The settings of models/en/oxa.cfg, which scripts/recognize.sh uses
    # (rejection off: every score is seen).
    cfg = subprocess.run([a.en_resources, "--oxa-cfg", "fsa"], stdout=subprocess.PIPE,
                         check=True).stdout.decode()
    # As models/en/oxa.cfg: a grammar with slots returns its whole sentence
    # (the decoder's default gives the slot words alone), so a command is
    # compared whole with what was said; "cf" is the worst word's.
    cfg = bundled_dec(cfg)
    if vad:
        cfg = cfg.replace("woxa_param_bVadOn = 0", "woxa_param_bVadOn = 1")
        with open(a.kestrum) as src, open(os.path.join(work, "Kestrum.cfg"), "w") as f:
            f.write(src.read())
    with open(os.path.join(work, "oxa.cfg"), "w") as f:
        f.write(cfg)
    grammar = os.path.join(work, "grammar.txt")
    with open(grammar_path) as src, open(grammar, "w") as f:
        f.write(src.read())
    session = []
    for p in params:
        if p:
            session += ["-p", p]
    extra = (["-r", "MLP_VAD:4:" + a.vad_model, "-p", "woxa_param_bVadLinkOn=0"] if vad
             else ["--pad-edges"])

    def command(d):
        return ([a.oxa_demo, "-w", d, "-r", "MLP_XN:1:" + a.model, "-r", "WFST:2:" + lexicon,
                 "-r", "FSA:3:" + grammar + ":WFST:2", "-f", "readable"] + extra + session)

    return command


def user_main(a):
    commands = read_commands(a.commands)
    chatter = read_chatter(a.chatter)
    if not commands or not chatter:
        raise SystemExit("am_reject: needs at least one command and one chatter recording")
    for path, _ in commands:
        wav_seconds(path)
    seconds = sum(wav_seconds(p) for p in chatter)
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "vad"))
        command = engine_setup(a, work, a.grammar, False)
        got = run_all([p for p, _ in commands], a.jobs, work, command)
        command_results = [first(r) for r in got]
        vad_work = os.path.join(work, "vad")
        os.symlink(os.path.join(work, "lexicon.bin"), os.path.join(vad_work, "lexicon.bin"))
        command = engine_setup(a, vad_work, a.grammar, True)
        chatter_results = [x for r in run_all(chatter, a.jobs, vad_work, command) for x in r]
    if a.save:
        with open(a.save, "w") as f:
            json.dump({"commands": [{"path": p, "text": t, "sc": r[0], "cf": r[1], "result": r[2]}
                                    for (p, t), r in zip(commands, command_results)],
                       "chatter": [{"sc": r[0], "cf": r[1], "result": r[2]}
                                   for r in chatter_results],
                       "chatter_seconds": seconds}, f, indent=1)
    print("model: %s, grammar: %s" % (a.model, a.grammar))
    user_report(commands, command_results, chatter_results, seconds)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--grammar")
    ap.add_argument("--model")
    ap.add_argument("--oxa-demo")
    ap.add_argument("--en-resources")
    ap.add_argument("--dict", default=am_synth.am_lexicon.DICT_PATHS[0])
    ap.add_argument("--count", type=int, default=200, help="utterances of each kind")
    ap.add_argument("--seed", type=int, default=5656)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--commands", help="a user's commands: lines of a recording's path, a tab "
                    "and its transcript")
    ap.add_argument("--chatter", help="a user's chatter: a folder of .wav files or a list of "
                    "paths")
    ap.add_argument("--vad-model", help="the voice activity model that cuts the chatter")
    ap.add_argument("--kestrum", help="the voice activity settings (Kestrum.cfg)")
    ap.add_argument("--save", help="write every utterance's text, result and scores (JSON)")
    ap.add_argument("--load", help="report on the results a --save wrote, recognising nothing")
    a = ap.parse_args()
    if a.load:
        rows = json.load(open(a.load))
        if isinstance(rows, dict):
            commands = [(r["path"], r["text"]) for r in rows["commands"]]
            user_report(commands, [(r["sc"], r["cf"], r["result"]) for r in rows["commands"]],
                        [(r["sc"], r["cf"], r["result"]) for r in rows["chatter"]],
                        rows["chatter_seconds"])
            return
        count = sum(1 for r in rows if r["inside"])
        report([r["text"] for r in rows],
               [(r["score"], r.get("cf"), r["result"]) for r in rows], count,
               "results of %s" % a.load)
        return
    if not (a.grammar and a.model and a.oxa_demo and a.en_resources):
        ap.error("--grammar, --model, --oxa-demo and --en-resources are needed without --load")
    if a.commands or a.chatter:
        if not (a.commands and a.chatter and a.vad_model and a.kestrum):
            ap.error("--commands goes with --chatter, --vad-model and --kestrum")
        user_main(a)
        return
    rng = random.Random(a.seed)
    arcs = grammar_arcs(a.grammar)
    language = grammar_language(arcs)
    inside = am_validate.grammar_sentences(a.grammar, a.count, rng)
    inside = [" ".join(w for w in s.split() if w != "-") for s in inside]
    outside = outside_sentences(inside, language, a.count, rng)
    texts = inside + outside
    with tempfile.TemporaryDirectory() as work:
        command = engine_setup(a, work, a.grammar, False)
        seeds = [rng.randint(0, 2**31) for _ in texts]
        with Pool(a.jobs) as pool:
            audio = pool.map(speak, [(i % a.count, t, s) for i, (t, s) in
                                     enumerate(zip(texts, seeds))])
        results = [first(r) for r in run_all(audio, a.jobs, work, command)]
    if a.save:
        with open(a.save, "w") as f:
            json.dump([{"text": t, "inside": i < a.count, "score": s, "cf": c, "result": w}
                       for i, (t, (s, c, w)) in enumerate(zip(texts, results))], f, indent=1)
    report(texts, results, a.count,
           "model: %s, grammar: %s, seed %d" % (a.model, a.grammar, a.seed))


if __name__ == "__main__":
    main()
