"""The rejection threshold that holds in every noise condition: from the
results of am_compare runs (results.json, --out) of one engine column, the
commands (the real sets said in their grammars) and the chatter (speech
against grammars that do not hold it), each clean and mixed with noise
(am_compare --noise).

For a score ("cf", "sc") the threshold is the highest that keeps at least
95% of the commands right with no threshold in every condition (the fewest
false activations of those keeping them); for the two together (a result
is kept when both are at their thresholds or more) the pair keeping them
with the fewest false activations an hour of all the chatter. Prints, for
each, the commands kept per condition and the false activations per hour
of each chatter set per condition.

With --follow-noise also the rejection that follows the noise
(woxa_param_reject_score and woxa_param_reject_noise_drop): a result is
kept when sc + cf / 2 reaches the score less the drop weighted by how noisy
its recording is (am_level: the level spread, read from each file's audio
as the engine's front end measures it); of the pairs keeping 95% in every
condition (and with --floor at least N of a set in a condition) the one
with the fewest false activations, the higher score on a tie.

    python3 -m am_train.evaluation.am_reject_rule --column run44 \\
        --results build/cmp/results.json --results build/chatter/results.json"""

import argparse
import collections
import json

import numpy as np

from . import am_compare, am_curve, am_level


def load(paths, column, spreads=False):
    """[(file, result, scores)] of `column` over the runs' results, a file
    met in two runs (the same set, id, grammar and condition) taken once;
    with `spreads` the scores also hold "spread", the level spread of the
    file's audio (am_level)."""
    seen, out, cache = set(), [], {}
    for path in paths:
        with open(path) as f:
            run = json.load(f)
        results = run["results"].get(column, {})
        scores = run["scores"].get(column, {})
        for i, f in enumerate(run["files"]):
            key = (f["set"], f["id"], f["grammar"], f.get("noise", "clean"))
            if str(i) not in results or key in seen:
                continue
            seen.add(key)
            sc = dict(scores.get(str(i), {}))
            if spreads:
                if f["wav"] not in cache:
                    cache[f["wav"]] = am_level.wav_spread(f["wav"])
                sc["spread"] = cache[f["wav"]]
            out.append((f, results[str(i)], sc))
    return out


def split(rows):
    """(commands, chatter): commands {condition: [(right, {score: value})]},
    chatter {(set, condition): ([(accepted, {score: value})], hours)}."""
    commands = collections.defaultdict(list)
    chatter = collections.defaultdict(lambda: ([], [0.0]))
    for f, got, sc in rows:
        cond = f.get("noise", "clean")
        if f["set"] in am_compare.COMMAND_SETS:
            commands[cond].append((got == f["want"], sc))
        elif f["set"] in am_compare.CHATTER_SETS:
            files, hours = chatter[f["set"], cond]
            files.append((got != "", sc))
            hours[0] += f.get("seconds", 0.0) / 3600.0
    return commands, {k: (v, h[0]) for k, (v, h) in chatter.items()}


def passes(scores, thresholds):
    """Whether a result with `scores` is kept at `thresholds` ({score:
    value}, and "rule": (score, drop) for the rule that follows the noise); a
    score the result lacks keeps it only with no threshold."""
    for k, t in thresholds.items():
        if k == "rule":
            if scores.get("sc") is None or scores.get("cf") is None:
                return False
            if not am_level.kept(scores["sc"], scores["cf"], scores.get("spread", am_level.NONE),
                                 *t):
                return False
        elif scores.get(k) is None or scores[k] < t:
            return False
    return True


def kept_share(commands, thresholds):
    """{condition: (kept, right with no threshold)}."""
    out = {}
    for cond, rows in commands.items():
        right = [sc for ok, sc in rows if ok]
        out[cond] = (sum(1 for sc in right if passes(sc, thresholds)), len(right))
    return out


def false_per_hour(chatter, thresholds):
    """{(set, condition): (false activations, per hour)}."""
    out = {}
    for key, (rows, hours) in chatter.items():
        n = sum(1 for ok, sc in rows if ok and passes(sc, thresholds))
        out[key] = (n, am_curve.per_hour(n, hours))
    return out


def highest_keeping(commands, key, min_kept=am_curve.MIN_KEPT):
    """The highest threshold on `key` keeping at least `min_kept` of the
    commands right with no threshold in every condition; None when even
    the lowest score does not (a command without the score)."""
    best = None
    for cond, rows in commands.items():
        right = sorted((sc.get(key) for ok, sc in rows if ok),
                       key=lambda v: -np.inf if v is None else v, reverse=True)
        if not right:
            continue
        need = int(np.ceil(min_kept * len(right)))
        t = right[need - 1]
        if t is None:
            return None
        best = t if best is None else min(best, t)
    return best


def _values(rows, key):
    """The `key` scores of `rows` ([(ok, scores)]) that are ok, -inf where
    missing."""
    return np.array([-np.inf if sc.get(key) is None else sc[key] for ok, sc in rows if ok],
                    dtype=np.float64)


def _gather(commands, chatter, values):
    """([(a, b)] of each condition's commands with any, and the a and the b
    of all the chatter joined), where values(rows) gives (a, b)."""
    cmd = [values(rows) for rows in commands.values()]
    cmd = [(a, b) for a, b in cmd if len(a)]
    chat = [values(rows) for rows, _ in chatter.values()]
    joined = [np.concatenate([x[k] for x in chat]) if chat else np.zeros(0) for k in (0, 1)]
    return cmd, joined[0], joined[1]


def best_pair(commands, chatter, grid_cf, grid_sc, min_kept=am_curve.MIN_KEPT):
    """(cf threshold, sc threshold, false activations) of the pair keeping
    at least `min_kept` of the commands right with no threshold in every
    condition with the fewest false activations of all the chatter, the
    lower thresholds on a tie; None when no pair keeps them."""
    grid_sc = np.asarray(list(grid_sc), dtype=np.float64)
    cmd, chat_cf, chat_sc = _gather(commands, chatter,
                                    lambda rows: (_values(rows, "cf"), _values(rows, "sc")))
    best = None
    for tc in grid_cf:
        ok = np.ones(len(grid_sc), dtype=bool)
        for c, s in cmd:
            kept = ((c >= tc)[:, None] & (s[:, None] >= grid_sc[None, :])).sum(axis=0)
            ok &= kept >= min_kept * len(c)
        if not ok.any():
            continue
        fa = ((chat_cf >= tc)[:, None] & (chat_sc[:, None] >= grid_sc[None, :])).sum(axis=0)
        fa = np.where(ok, fa, np.iinfo(np.int64).max)
        j = int(np.argmin(fa))
        if best is None or fa[j] < best[2]:
            best = (int(tc), int(grid_sc[j]), int(fa[j]))
    return best


def _rule_values(rows):
    """(sc + cf / 2, noise weight) of the ok `rows`; -inf where a score is
    missing."""
    v, w = [], []
    for ok, sc in rows:
        if not ok:
            continue
        missing = sc.get("sc") is None or sc.get("cf") is None
        v.append(-np.inf if missing else sc["sc"] + sc["cf"] / 2.0)
        w.append(float(am_level.noise_weight(sc.get("spread", am_level.NONE))))
    return np.array(v, dtype=np.float64), np.array(w, dtype=np.float64)


def best_noise_rule(commands, chatter, grid_score, grid_drop, min_kept=am_curve.MIN_KEPT,
                    floors=()):
    """(score, drop, false activations) of the rule that follows the noise
    keeping at least `min_kept` of the commands right with no threshold in
    every condition, and at least N of each floor's ([(rows, N)]: rows as a
    condition's of `commands`), with the fewest false activations of all the
    chatter, the higher score on a tie (then the smaller drop); None when
    none does."""
    grid_score = np.asarray(list(grid_score), dtype=np.float64)
    cmd, chat_v, chat_w = _gather(commands, chatter, _rule_values)
    floor_values = [(_rule_values(rows), n) for rows, n in floors]
    best = None
    for drop in grid_drop:
        ok = np.ones(len(grid_score), dtype=bool)
        for v, w in cmd:
            u = np.sort(v + drop * w)
            kept = len(u) - np.searchsorted(u, grid_score, side="left")
            ok &= kept >= min_kept * len(v)
        for (v, w), n in floor_values:
            u = np.sort(v + drop * w)
            ok &= len(u) - np.searchsorted(u, grid_score, side="left") >= n
        if not ok.any():
            continue
        u = np.sort(chat_v + drop * chat_w)
        fa = len(u) - np.searchsorted(u, grid_score, side="left")
        fa = np.where(ok, fa, np.iinfo(np.int64).max)
        j = max(np.flatnonzero(fa == fa.min()))
        cand = (int(grid_score[j]), int(drop), int(fa[j]))
        if best is None or (cand[2], -cand[0]) < (best[2], -best[0]):
            best = cand
    return best


def floor_rows(rows, floors):
    """[(rows, N)] of `floors` ({(set, condition): N}): each set's results in
    that condition as `split` gives a condition's commands, any real set."""
    out = []
    for (name, cond), n in sorted(floors.items()):
        out.append(([(got == f["want"], sc) for f, got, sc in rows
                     if f["set"] == name and f.get("noise", "clean") == cond], n))
    return out


def parse_floor(text):
    """((set, condition), N) of "SET:CONDITION=N"."""
    key, eq, n = text.rpartition("=")
    name, colon, cond = key.partition(":")
    if not eq or not colon or not name or not cond:
        raise ValueError("%r: not SET:CONDITION=N" % text)
    return (name.strip(), cond.strip()), int(n)


def report(commands, chatter, choices):
    """Markdown lines: per choice ({score: threshold}), the commands kept per
    condition and the false activations per hour of each chatter set per
    condition."""
    conds = sorted(commands, key=lambda c: (c != "clean", -float(c.split()[0])
                                             if c != "clean" else 0))
    sets = sorted({s for s, _ in chatter}, key=am_compare.CHATTER_SETS.index)
    heads = ["kept, %s" % c for c in conds] + ["%s, %s (per hour)" % (s, c) for s in sets
                                                 for c in conds if (s, c) in chatter]
    lines = ["| threshold | %s |" % " | ".join(heads), "|" + " --- |" * (1 + len(heads))]
    for name, th in choices:
        kept = kept_share(commands, th)
        fa = false_per_hour(chatter, th)
        cells = ["%d of %d (%.1f%%)" % (kept[c][0], kept[c][1], 100.0 * kept[c][0] /
                                         max(kept[c][1], 1)) for c in conds]
        cells += ["%d (%.1f)" % (fa[s, c][0], fa[s, c][1] or 0.0)
                  for s in sets for c in conds if (s, c) in chatter]
        lines.append("| %s | %s |" % (name, " | ".join(cells)))
    return lines


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--results", action="append", required=True)
    ap.add_argument("--column", required=True)
    ap.add_argument("--show", action="append", default=[],
                    help="more thresholds to show: cf=N, sc=N or cf=N,sc=M (repeatable)")
    ap.add_argument("--follow-noise", action="store_true",
                    help="also choose the rule that follows the noise (reads every file's audio)")
    ap.add_argument("--show-rule", action="append", default=[], metavar="SCORE,DROP",
                    help="a rule that follows the noise to show (repeatable)")
    ap.add_argument("--floor", action="append", default=[], metavar="SET:CONDITION=N",
                    help="with --follow-noise, the rule must also keep at least N results of "
                    "SET right in CONDITION (any real set; repeatable): e.g. what another "
                    "model's defaults keep, less the 1%% a candidate may fall")
    a = ap.parse_args(argv)
    try:
        floors = dict(parse_floor(t) for t in a.floor)
    except ValueError as e:
        ap.error(str(e))
    spreads = a.follow_noise or bool(a.show_rule)
    rows = load(a.results, a.column, spreads)
    commands, chatter = split(rows)
    choices = [("none", {})]
    for key in ("cf", "sc"):
        t = highest_keeping(commands, key)
        if t is not None:
            choices.append(("`%s` %d (highest keeping 95%% in every condition)" % (key, t),
                            {key: t}))
    if chatter:
        pair = best_pair(commands, chatter, range(0, 1001, 10), range(2000, 3601, 25))
        if pair is not None:
            choices.append(("`cf` %d and `sc` %d (fewest false activations keeping 95%% in "
                            "every condition)" % pair[:2], {"cf": pair[0], "sc": pair[1]}))
    if a.follow_noise:
        rule = best_noise_rule(commands, chatter, range(1500, 4501, 5), range(0, 1501, 10),
                               floors=floor_rows(rows, floors))
        if rule is not None:
            choices.append(("`woxa_param_reject_score` %d, `woxa_param_reject_noise_drop` %d "
                            "(fewest false activations keeping 95%% in every condition%s)"
                            % (rule[0], rule[1], " and the floors" if floors else ""),
                            {"rule": rule[:2]}))
    for text in a.show:
        th = {k: int(v) for k, v in (kv.split("=") for kv in text.split(","))}
        choices.append((", ".join("`%s` %d" % kv for kv in th.items()), th))
    for text in a.show_rule:
        score, drop = (int(v) for v in text.split(","))
        choices.append(("`woxa_param_reject_score` %d, `woxa_param_reject_noise_drop` %d"
                        % (score, drop), {"rule": (score, drop)}))
    print("\n".join(report(commands, chatter, choices)))


if __name__ == "__main__":
    main()
