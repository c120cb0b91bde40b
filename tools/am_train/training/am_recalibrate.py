"""Exports an exported acoustic model again at another calibration.

An exported model's scores are

    score_u = scale * (log p(u | x) - weight * log prior_u) + offset

(am_train's export). From what am_scores --dump wrote of the model (its
network, prior vector and activation ranges) and the calibration it was
exported at, this reads the priors back out of the prior vector, divides the
output layer by the old multiplier, and exports the same network with the
same priors and ranges at a new prior weight, score scale and offset
through the model writer. Nothing is trained and no speech is needed; the
int8 weights are quantised again, so they may move by one step.

  python3 -m am_train.training.am_recalibrate --dump DIR --from-weight 1.6 \\
      --from-scale 1.5 --prior-weight 1.15 --mlp-writer W --work DIR2 --out X.bin
"""

import argparse
import os

import numpy as np

from . import am_train


def priors_from(pri, weight, scale, offset):
    """The priors a prior vector was made from (am_train.calibration's
    inverse; priors it clipped come back as the clip)."""
    f, s = am_train.ENGINE_PRIOR_FACTOR, am_train.ENGINE_SCALE
    return np.exp((offset - np.asarray(pri, np.float64) * f * s) / (scale * weight))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dump", required=True, help="what am_scores --dump wrote of the model")
    ap.add_argument("--from-weight", type=float, required=True,
                    help="the prior weight the model was exported at")
    ap.add_argument("--from-scale", type=float, required=True,
                    help="the score scale the model was exported at")
    ap.add_argument("--from-offset", type=float, default=8.0,
                    help="the score offset the model was exported at")
    ap.add_argument("--score-offset", type=float, default=8.0)
    ap.add_argument("--prior-weight", type=float, required=True)
    ap.add_argument("--score-scale", type=float, required=True)
    ap.add_argument("--mlp-writer", required=True)
    ap.add_argument("--encrypt-key", help="encipher the model as the bundled one is")
    ap.add_argument("--work", required=True, help="folder for the writer's variables")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    if min(a.from_weight, a.from_scale, a.prior_weight, a.score_scale) <= 0:
        ap.error("prior weights and score scales are positive")
    path = lambda name: os.path.join(a.dump, name + ".f32")
    if not (os.path.exists(path("pri")) and os.path.exists(path("max_d"))):
        ap.error("%s holds no prior vector or ranges (dumped by an older am_scores)" % a.dump)
    pri = np.fromfile(path("pri"), dtype="<f4")
    max_d = np.fromfile(path("max_d"), dtype="<f4")
    model = am_train.load_init(a.dump)
    old_mult = a.from_scale / am_train.ENGINE_SCALE
    sd = model.state_dict()
    sd["out.weight"] = sd["out.weight"] / old_mult
    sd["out.bias"] = sd["out.bias"] / old_mult
    model.load_state_dict(sd)
    model.eval()
    prior = priors_from(pri, a.from_weight, a.from_scale, a.from_offset)
    out_mult, new_pri = am_train.calibration(prior, a.prior_weight, a.score_scale,
                                             a.score_offset)
    am_train.export(model, None, os.path.join(a.work, "npy"), a.mlp_writer, a.out, out_mult,
                    new_pri, max_d=[float(v) for v in max_d],
                    writer_args=["--encrypt-key", a.encrypt_key] if a.encrypt_key else [])
    print("priors: blank %.3f; prior weight %g -> %g, score scale %g -> %g" % (
        prior[am_train.am_lexicon.BLANK], a.from_weight, a.prior_weight, a.from_scale,
        a.score_scale), flush=True)


if __name__ == "__main__":
    main()
