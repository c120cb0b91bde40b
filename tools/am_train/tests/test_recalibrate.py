"""Re-exporting a model at another calibration: the priors read back out of
a prior vector are those it was made from, so that a new calibration of them
is the one the original priors give."""

import numpy as np
import pytest

pytest.importorskip("torch")

from am_train.training import am_recalibrate, am_train  # noqa: E402


@pytest.mark.parametrize("weight,scale,new_weight,new_scale", [
    (1.6, 1.5, 1.15, 1.5), (1.6, 1.5, 1.6, 1.5), (1.0, 2.0, 1.3, 1.75)])
def test_priors_come_back_and_recalibrate(weight, scale, new_weight, new_scale):
    rng = np.random.default_rng(int(weight * 100 + new_weight * 10))
    prior = rng.dirichlet(np.full(60, 0.3))
    prior[:3] = [1e-9, 2e-7, 1e-6]  # below the clip
    _, pri = am_train.calibration(prior, weight, scale, 8.0)
    back = am_recalibrate.priors_from(pri.astype(np.float32), weight, scale, 8.0)
    kept = prior >= 1e-6
    assert np.allclose(back[kept], prior[kept], rtol=1e-4)
    assert np.allclose(back[~kept], 1e-6, rtol=1e-4)
    mult, again = am_train.calibration(back, new_weight, new_scale, 8.0)
    _, want = am_train.calibration(prior, new_weight, new_scale, 8.0)
    assert mult == pytest.approx(new_scale / am_train.ENGINE_SCALE)
    assert np.allclose(again, want, atol=1e-3)
