"""How the sentence score of a grammar result separates what a command
grammar holds from what it does not: sentences of the grammar and sentences
outside it (near misses made from grammar sentences by changing, dropping,
adding or swapping a word, and everyday commands of the training text's
kind), spoken by the held-out voices (espeak-ng en-gb-x-rp with its
variants, flite rms; clean), recognised one by one through the engine's
public interface (oxa_demo) as an English session with the grammar compiler
and the grammar decoder, the path of scripts/recognize.sh. The score is the
readable result's "sc". Prints what came back, the scores' spread, the
accept and reject rates at candidate thresholds and the threshold that
accepts the most right commands for the fewest sentences outside the
grammar."""

import argparse
import json
import os
import random
import re
import subprocess
import tempfile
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
    with tempfile.TemporaryDirectory() as tmp:
        if i % 2 == 0:
            variant = rng.choice(am_synth.ESPEAK_VARIANTS[:14])
            x, rate = am_synth.espeak(text, am_synth.ESPEAK_HELD_OUT[0], variant, rng, tmp)
        else:
            x, rate = am_synth.flite(text, am_synth.FLITE_HELD_OUT[0], rng, tmp)
    return am_validate.condition(x, rate, "clean", rng)


def recognise(item):
    """(work dir, oxa_demo command, samples) -> (score or None, words)."""
    work, command, pcm = item
    out = subprocess.run(command + [am_validate.write_wav(work, pcm)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=True).stdout.decode("utf-8", "replace")
    m = re.search(r"^\[readable #0\] (\{.*\})$", out, re.M)
    if m is None:
        return None, ""
    sentence = m.group(1).split("`")[0]
    score = int(re.match(r'\{"sc":"(-?\d+)"', sentence).group(1))
    words = re.findall(r'"w":"([^"]*)"', sentence)
    return score, " ".join(words)


def run_all(items, jobs, work, command):
    dirs = []
    for j in range(jobs):
        d = os.path.join(work, "job%d" % j)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(work, "oxa.cfg")) as src, open(os.path.join(d, "oxa.cfg"), "w") as f:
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


def report(texts, results, count, heading):
    got_in = results[:count]
    got_out = results[count:]
    inside = texts[:count]
    inside_scores = [(s, w == t) for (s, w), t in zip(got_in, inside)]
    outside_scores = [s for s, _ in got_out]
    right = sum(1 for _, r in inside_scores if r)
    wrong = sum(1 for (s, w), t in zip(got_in, inside) if s is not None and w != t)
    print(heading)
    print("in-grammar: %d utterances, %d recognised right, %d as another sentence, "
          "%d with nothing matched" % (count, right, wrong,
                                        sum(1 for s, _ in got_in if s is None)))
    print("out-of-grammar: %d utterances, %d came back as a command, %d with nothing matched"
          % (count, sum(1 for s in outside_scores if s is not None),
             sum(1 for s in outside_scores if s is None)))

    def spread(name, xs):
        xs = sorted(x for x in xs if x is not None)
        if not xs:
            print("%s: no score" % name)
            return
        q = lambda p: xs[min(len(xs) - 1, int(p * len(xs)))]
        print("%s scores: min %d, 10%% %d, median %d, 90%% %d, max %d" %
              (name, xs[0], q(0.1), q(0.5), q(0.9), xs[-1]))

    spread("in-grammar, right", [s for s, r in inside_scores if r])
    spread("in-grammar, wrong", [s for (s, w), t in zip(got_in, inside) if s is not None and w != t])
    spread("out-of-grammar", outside_scores)

    scores = sorted({s for s, _ in inside_scores if s is not None} |
                    {s for s in outside_scores if s is not None})
    if not scores:
        return
    # The threshold, a multiple of 50, that accepts the most right commands
    # for the fewest out-of-grammar sentences (the lowest such).
    candidates = range((scores[0] // 50) * 50, scores[-1] + 100, 50)
    best = max(candidates, key=lambda t: (rates(inside_scores, outside_scores, t)[0] -
                                          rates(inside_scores, outside_scores, t)[2], -t))
    step = 200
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
    print("chosen threshold %d: accepts %.1f%% of in-grammar utterances recognised right "
          "(%.1f%% without a threshold), %.1f%% of out-of-grammar utterances "
          "(%.1f%% without a threshold)" %
          (best, 100 * ok, 100 * right / count, 100 * out,
           100 * sum(1 for s in outside_scores if s is not None) / count))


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
    ap.add_argument("--save", help="write every utterance's text, result and score (JSON)")
    ap.add_argument("--load", help="report on the results a --save wrote, recognising nothing")
    a = ap.parse_args()
    if a.load:
        rows = json.load(open(a.load))
        count = sum(1 for r in rows if r["inside"])
        report([r["text"] for r in rows], [(r["score"], r["result"]) for r in rows], count,
               "results of %s" % a.load)
        return
    if not (a.grammar and a.model and a.oxa_demo and a.en_resources):
        ap.error("--grammar, --model, --oxa-demo and --en-resources are needed without --load")
    rng = random.Random(a.seed)
    arcs = grammar_arcs(a.grammar)
    language = grammar_language(arcs)
    inside = am_validate.grammar_sentences(a.grammar, a.count, rng)
    inside = [" ".join(w for w in s.split() if w != "-") for s in inside]
    outside = outside_sentences(inside, language, a.count, rng)
    texts = inside + outside
    with tempfile.TemporaryDirectory() as work:
        lexicon = os.path.join(work, "lexicon.bin")
        subprocess.run([a.en_resources, "--dict", a.dict, "--lexicon", lexicon], check=True)
        params = subprocess.run([a.en_resources, "--session-parameters"], stdout=subprocess.PIPE,
                                check=True).stdout.decode("utf-8").split("\n")
        # The settings of models/en/oxa.cfg, which scripts/recognize.sh uses.
        with open(os.path.join(work, "oxa.cfg"), "w") as f:
            f.write(subprocess.run([a.en_resources, "--oxa-cfg", "fsa"], stdout=subprocess.PIPE,
                                   check=True).stdout.decode())
        grammar = os.path.join(work, "grammar.txt")
        with open(a.grammar) as src, open(grammar, "w") as f:
            f.write(src.read())
        session = []
        for p in params:
            if p:
                session += ["-p", p]

        def command(d):
            return ([a.oxa_demo, "-w", d, "-r", "MLP_XN:1:" + a.model, "-r", "WFST:2:" + lexicon,
                     "-r", "FSA:3:" + grammar + ":WFST:2", "-f", "readable", "--pad-edges"] +
                    session)

        seeds = [rng.randint(0, 2**31) for _ in texts]
        with Pool(a.jobs) as pool:
            audio = pool.map(speak, [(i % a.count, t, s) for i, (t, s) in
                                     enumerate(zip(texts, seeds))])
        results = run_all(audio, a.jobs, work, command)
    if a.save:
        with open(a.save, "w") as f:
            json.dump([{"text": t, "inside": i < a.count, "score": s, "result": w}
                       for i, (t, (s, w)) in enumerate(zip(texts, results))], f, indent=1)
    report(texts, results, a.count,
           "model: %s, grammar: %s, seed %d" % (a.model, a.grammar, a.seed))


if __name__ == "__main__":
    main()
