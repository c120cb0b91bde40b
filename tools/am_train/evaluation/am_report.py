"""The recipe record of a trained model (models/en/RECIPE.md): how it was
made, its seed, a summary of the training log, its phone error rates on the
held-out voices (clean and augmented) as the engine's int8 executor scores
them, the int8 against float agreement, and the file's checksum."""

import argparse
import glob
import hashlib
import json
import os

import numpy as np

# The trainer (and with it torch) is imported by the functions that score a
# network, so the record's counting functions work on a machine without the
# training packages.
from ..common import am_engine
from ..sources import am_synth


def per_by_voice(utts, best):
    from ..training import am_train
    voices = {}
    for u, b in zip(utts, best):
        voices.setdefault(u[3].split("+")[0], []).append((u, b))
    return {v: round(am_train.phone_error_rate([x[0] for x in items], [x[1] for x in items]), 3)
            for v, items in sorted(voices.items())}


# Debian packages of the recorded sources ("real:SOURCE" or
# "real:SOURCE:SPEAKER" voices) other than the telephony prompts.
SOURCE_PACKAGES = {"drascula": "drascula", "sky": "beneath-a-steel-sky",
                   "queen": "flight-of-the-amazon-queen", "klettres": "klettres-data",
                   "tuxpaint": "tuxpaint-stamps-default", "ktuberling": "ktuberling-data",
                   "speechocean": "speechocean762 (training half, CC BY 4.0)"}


def recorded_sources(train):
    """The recorded speech among the training utterances by package, in
    order: (package, utterances, speakers or None where the voices do not
    tell them apart); and how many utterances that is in all. A prompt set
    ("real:asterisk", "real:asterisk-es") is one speaker of its package; a
    game's voices name their character ("real:queen:joe"); the recordings of
    klettres-data, tuxpaint and ktuberling ("real:klettres") name none."""
    sources = {}
    for p in sorted(glob.glob(os.path.join(train, "*.npz"))):
        for v in np.load(p)["voices"]:
            v = str(v)
            if not v.startswith("real:"):
                continue
            source = v.split(":")[1]
            if source.startswith("asterisk"):
                package = "asterisk-core-sounds-" + (source.split("-", 1)[1] if "-" in source
                                                     else "en")
            else:
                package = SOURCE_PACKAGES.get(source, source)
            count, speakers = sources.get(package, (0, set()))
            sources[package] = (count + 1, speakers | {v})
    out = [(k, n, 1 if k.startswith("asterisk") else
            len(who) if all(v.count(":") == 2 for v in who) else None)
           for k, (n, who) in sorted(sources.items())]
    return out, sum(n for _, n, _ in out)


def recorded_text(sources):
    return "; ".join("%s %d%s" % (package, n, "" if who is None else " (one speaker)" if who == 1
                                  else " (%d speakers)" % who) for package, n, who in sources)


def speed_perturbation(train):
    """What the speed perturbation of the training utterances was, for the
    record: each factor and its count where there are at most eight, else
    their range; the shards written without it count as 1. None when no
    utterance was resampled."""
    speeds = []
    for p in sorted(glob.glob(os.path.join(train, "*.npz"))):
        d = np.load(p)
        speeds.append(d["speeds"] if "speeds" in d.files else np.ones(len(d["lengths"])))
    speeds = np.concatenate(speeds) if speeds else np.ones(0)
    if not np.any(speeds != 1.0):
        return None
    values, counts = np.unique(np.round(speeds, 3), return_counts=True)
    if len(values) <= 8:
        return "utterances by factor " + ", ".join("%g: %d" % vc for vc in zip(values, counts))
    return "%d utterances, factors %.3f to %.3f" % (len(speeds), speeds.min(), speeds.max())


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--work", required=True, help="the training folder of train_model.sh")
    ap.add_argument("--model", required=True, help="the bundled model file")
    ap.add_argument("--scores-tool", default=None)
    ap.add_argument("--report", help="the validation report to include")
    ap.add_argument("--run-minutes", type=int, help="the whole run's wall time")
    a = ap.parse_args()
    from ..training import am_train
    log = json.load(open(os.path.join(a.work, "model", "train_log.json")))
    agree = json.load(open(os.path.join(a.work, "model", "agreement.json")))
    plain = os.path.join(a.work, "model", "en-am.plain.bin")
    tool = a.scores_tool or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                         "build", "release", "tools", "am_train", "native", "am_scores")
    cal = json.load(open(os.path.join(a.work, "model", "priors.json")))
    _, pri = am_train.calibration(np.array(cal["prior"]), cal["prior_weight"], cal["score_scale"],
                                  cal["score_offset"])
    rows = []
    for split in ["vclean", "vnoisy"]:
        utts = am_synth.load_shards(os.path.join(a.work, split, "*.npz"))
        scores = am_train.engine_scores(tool, plain, [am_train.model_inputs(log, u[0], 0, True)
                                                      for u in utts])
        best = [am_train.posterior_order(s, pri).argmax(1) for s in scores]
        rows.append((split, len(utts), am_train.phone_error_rate(utts, best),
                     per_by_voice(utts, best)))
    digest = hashlib.sha256(open(a.model, "rb").read()).hexdigest()
    last = log["epochs"][-1]
    print("# The bundled English acoustic model\n")
    print("`en-am.bin`: an int8 LSTM model (kind ubrnn-fix, enciphered with the engine's default"
          " model key) over %d stacked frames of the engine's 40 filter-bank features"
          " (`wftr_param_mlp_in = %d`: one score vector every %d ms) with %s"
          " (`wfea_param_cmn_type = %d`), outputs the 39 phones of the dictionary and the"
          " CTC blank (last).\n" % (log["stack"], log["stack"], 10 * log["stack"],
                                    "the whole-utterance mean removed" if am_engine.CMN_TYPE == 4
                                    else "a running mean from the utterance start removed",
                                    am_engine.CMN_TYPE))
    print("- made by `scripts/train_model.sh` (tools/am_train), seed %d" % log["seed"])
    sources, recorded = recorded_sources(os.path.join(a.work, "train"))
    print("- network: %d LSTM layers, %d cells, %d projection; trained with CTC on %d synthesised"
          " utterances%s, %d epochs, %d torch threads, self-normalisation weight %s, dropout %s,"
          " features perturbed in training (band warping, masks, tight cuts)" % (
              log["layers"], log["cells"], log["proj"], log["utterances"] - recorded,
              " and %d of recorded speech (utterances by package, as recorded and augmented:"
              " %s)" % (recorded, recorded_text(sources)) if recorded else "",
              len(log["epochs"]), log["threads"], log.get("self_norm", 0),
              log.get("dropout", 0)))
    speed = speed_perturbation(os.path.join(a.work, "train"))
    if speed:
        print("- speed perturbation: every training copy resampled first (each frequency times"
              " the factor, the length divided by it); %s" % speed)
    if log.get("init"):
        print("- started from %s%s" % (log["init"], ": its LSTM layers kept, only the output layer"
                                       " trained here, on their outputs" if log.get("output_only")
                                       else ": the whole network trained further here"))
    if a.run_minutes is not None:
        print("- wall time of the whole run (scripts/train_model.sh: synthesis, features,"
              " training, export, validation) on a shared 8-core machine: %d minutes"
              % a.run_minutes)
    print("- scores: %.2f x (log posterior - %.2f x log prior) %+.2f, priors the mean posteriors"
          " over training speech (blank %.3f; phones %.4f to %.4f); the output layer's frame"
          " log-sum-exp mean %s, deviation %s" % (
              cal["score_scale"], cal["prior_weight"], cal["score_offset"], cal["prior"][-1],
              min(cal["prior"][:-1]), max(cal["prior"][:-1]),
              cal["normalisation"].get("lse_mean"), cal["normalisation"].get("lse_std")))
    print("- training log: " + ", ".join("epoch %d PER %.3f (%.1f min)" % (
        e["epoch"], e["valid_per"], e["minutes"]) for e in log["epochs"]))
    print("- int8 against float on %d held-out frames: best output agrees on %.1f%%; phone error"
          " rate float %.3f, int8 %.3f" % (agree["frames"], 100 * agree["agreement"],
                                           agree["float_per"], agree["int8_per"]))
    if "score_min" in agree:
        print("- engine scores on held-out speech from %.1f to %.1f" % (agree["score_min"],
                                                                       agree["score_max"]))
    for split, n, per, voices in rows:
        print("- phone error rate, held-out voices, %s (%d utterances): %.3f; by voice: %s" % (
            "clean" if split == "vclean" else "augmented (noise, band limit, tempo, reverberation)",
            n, per, ", ".join("%s %.3f" % kv for kv in voices.items())))
    print("- sha256: %s" % digest)
    print("\nThe last epoch's validation phone error rate: %.3f." % last["valid_per"])
    if a.report:
        print("\n# Validation (one run)\n")
        print(open(a.report).read().rstrip())


if __name__ == "__main__":
    main()
