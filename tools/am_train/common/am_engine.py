"""The engine's example application (oxa_demo) as the validation tools run
it: a grammar of sentences in its text form, the settings of the grammar
path, and the sentence oxa_demo recognises in a recording; and the engine's
option defaults, read from the one list where they are written."""

import os
import re
import subprocess

import numpy as np

# The engine's key list with the default of every option (C++ header).
FIELDS_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                             "include", "w_oxa", "cfg_oxa_fields.h")


def engine_default(key, header=FIELDS_HEADER):
    """The default of the engine option `key` as a number, read from its
    row R(kind, key, member, default) of the engine's key list (R one of the
    row letters X, M, W, E, V, or the module of an added row: ENGINE, FEA,
    MLP, VAD, DEC, RES, RESCORE, POSTPROC)."""
    with open(header, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"\b(?:[XMWEV]|ENGINE|FEA|MLP|VAD|DEC|RES|RESCORE|POSTPROC)\(\s*[IBF]\s*,\s*"
                  + re.escape(key)
                  + r"\s*,\s*\w+\s*,\s*([-+0-9.eE]+)f?\s*\)", text)
    if m is None:
        raise KeyError("%s: no numeric default of %s" % (header, key))
    return float(m.group(1))


def htk_sentence(lines):
    """The words of oxa_demo's first htk result, without the sentence marks
    and the grammar's optional pauses ("-")."""
    words, on = [], False
    for line in lines:
        if line.startswith("[htk #0]"):
            on = True
            continue
        if on and line.startswith("</s>"):
            break
        if on and line.strip() and line.strip() not in ("<s>", "-"):
            words.append(line.strip())
    return " ".join(words)


def engine_grammar(sentences):
    """One path from state 0 to the final state 1 for each sentence."""
    lines, state = [], 1
    for s in sentences:
        words = s.split()
        at = 0
        for i, w in enumerate(words):
            if i + 1 == len(words):
                nxt = 1
            else:
                state += 1
                nxt = state
            lines.append("%d\t%d\t%s\n" % (at, nxt, w))
            at = nxt
    return "#FSA 1.0;\n" + "".join(lines) + ";\n"


def engine_config(en_resources, cmn_type=None, grammar=True, units=None):
    """en_resources' engine settings (for the grammar decoder with
    `grammar`), with the mean normalisation type `cmn_type` if given (to
    measure a model trained with another), for a model with the
    context-dependent `units` (its .units file) if given."""
    cfg = subprocess.run([en_resources, "--oxa-cfg"] + (["fsa"] if grammar else []) +
                         (["--units", units] if units else []),
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    if cmn_type is not None:
        cfg = re.sub(r"(?m)^wfea_param_cmn_type = .*$", "wfea_param_cmn_type = %d" % cmn_type, cfg)
    return cfg


def lexicon(en_resources, dict_path, out, units=None):
    """Writes en_resources' lexicon (with the triphone table and state map of
    the context-dependent `units` if given) to `out`."""
    subprocess.run([en_resources, "--dict", dict_path, "--lexicon", out] +
                   (["--units", units] if units else []), check=True)


# How oxa_demo pads a loud edge of the audio (its --pad-edges option):
# "silence" 100 ms of quiet as scripts/recognize.sh has it, "noise" 100 ms of
# noise at the level and with the colour of the edge's 100 ms, "none" no pad.
PAD_MODES = ("silence", "noise", "none")


def pad_arguments(pad_edges):
    """oxa_demo's arguments for `pad_edges`: a mode of PAD_MODES, or True
    (today's pad, "silence") or False (none)."""
    if pad_edges is True or pad_edges == "silence":
        return ["--pad-edges"]
    if pad_edges == "noise":
        return ["--pad-edges=noise"]
    if pad_edges is False or pad_edges is None or pad_edges == "none":
        return []
    raise ValueError("pad mode %r: not one of %s" % (pad_edges, ", ".join(PAD_MODES)))


def readable_scores(lines):
    """{"sc": int, "cf": int} of oxa_demo's first readable result (the
    sentence's score `sc` and, when the result has it, its confidence
    `cf`); {} without a readable result."""
    for line in lines:
        if line.startswith("[readable #"):
            # The sentence's score comes before its words ("ws"), each of
            # which has an "sc" of its own; its confidence comes after them,
            # and no word has one.
            head = line.split('"ws"', 1)[0]
            found = {"sc": re.search(r'"sc":"(-?\d+)"', head),
                     "cf": re.search(r'"cf":"(-?\d+)"', line)}
            return {k: int(m.group(1)) for k, m in found.items() if m}
    return {}


def engine_result(demo, work, model, lexicon, grammar, wav, pad_edges=True):
    """(sentence, scores) of `wav` with `grammar` as `engine` recognises it,
    the scores those of readable_scores."""
    out = subprocess.run([demo, "-w", work, "-r", "MLP_XN:1:" + model, "-r", "WFST:2:" + lexicon,
                          "-r", "FSA:3:%s:WFST:2" % grammar, "-f", "htk,readable"] +
                         pad_arguments(pad_edges) + [wav],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=False).stdout.decode("utf-8", "replace").splitlines()
    return htk_sentence(out), readable_scores(out)


def engine(demo, work, model, lexicon, grammar, wav, pad_edges=True):
    """The sentence oxa_demo recognises in `wav` with `grammar`, with the
    audio's loud edges padded as `pad_edges` says (pad_arguments): by
    default with silence, as scripts/recognize.sh has it."""
    return engine_result(demo, work, model, lexicon, grammar, wav, pad_edges)[0]


def network_result(demo, work, model, network, wav):
    """(sentence, scores) of `wav` with a network as `network_engine`
    recognises it, the scores those of readable_scores."""
    out = subprocess.run([demo, "-w", work, "-r", "MLP_XN:1:" + model, "-r", "WFST:2:" + network,
                          "-f", "htk,readable", wav], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL,
                         check=True).stdout.decode("utf-8", "replace").splitlines()
    return htk_sentence(out), readable_scores(out)


def network_engine(demo, work, model, network, wav):
    """The sentence oxa_demo recognises in `wav` with a network that
    en_resources --network made of a grammar."""
    return network_result(demo, work, model, network, wav)[0]


# The engine's mean normalisation the model is made for (wfea_param_cmn_type,
# set alike in the settings en_resources --oxa-cfg writes): 3, a running mean
# from the start of the utterance, blended with a fixed prior mean over the
# first second, the frames emitted from 0.25 s on, so that features, scores
# and partial results follow the audio as it is written.
CMN_TYPE = 3
# The front end's (wait, ramp end, catch-up, frames out at the ramp end,
# prior weight) of each type and its prior mean (source/w_fea/front_fea_cmn.cc).
CMN_PARAMS = {0: (100, 150, 200, 50, 0.6), 1: (-1, -1, -1, -1, 0.0), 2: (50, 100, 150, 25, 0.6),
              3: (25, 75, 100, 25, 0.6), 4: (9999999, 9999999, 9999999, 9999999, 0.0),
              5: (25, 75, 100, 25, 0.6)}
# Type 5, tight starts: type 3, and when a segment starts loud (its first
# TIGHT_START_FRAMES frames more than TIGHT_ENERGY over the bands, 10 dB a
# band, above its quietest frame so far) its sum counts TIGHT_LEAD_IN more
# frames like that quietest one, as if it began with 0.3 s of its own
# background (FrontFeaCMN).
CMN_TIGHT_START = 5
TIGHT_START_FRAMES = 5
TIGHT_LEAD_IN = 30
TIGHT_ENERGY = np.float32(92.0)
CMN_PRIOR = np.array([
    11.6815, 13.54525, 14.911875, 15.934075, 16.46695, 16.541475, 16.790674, 17.0542, 17.118826,
    17.1551, 17.006426, 16.98345, 16.936026, 16.87975, 16.88195, 16.84265, 16.8879, 16.95895,
    17.04355, 17.066425, 17.0521, 17.05315, 17.11115, 17.2322, 17.38615, 17.482775, 17.5104,
    17.59035, 17.7387, 17.849026, 17.90765, 17.929075, 17.7642, 17.49805, 17.311075, 17.1013,
    16.9407, 16.829876, 16.494425, 15.364], dtype=np.float32)


def warp_bands(frames, alpha):
    """The frames (time, bands) with their bands warped as a vocal tract
    longer or shorter by the factor `alpha` moves the formants: band i takes
    the value at the fractional band i * alpha up to a knee at
    0.8 * top * min(1, 1 / alpha), then on the line from there to the top
    band (both ends stay), interpolated between the two neighbouring bands.
    Training's perturbation; the engine's front end applies the same warp
    (wfea_param_warp_factor) with the very same float operations."""
    frames = np.asarray(frames)
    bands = frames.shape[1]
    top = bands - 1
    knee = 0.8 * top * min(1.0, 1.0 / alpha)
    i = np.arange(bands, dtype=np.float64)
    src = np.where(i <= knee, i * alpha,
                   knee * alpha + (i - knee) * (top - knee * alpha) / (top - knee))
    lo = np.clip(np.floor(src).astype(int), 0, top)
    hi = np.minimum(lo + 1, top)
    w = (src - lo).astype(np.float32)
    return frames[:, lo] * (1 - w) + frames[:, hi] * w


def normalise(raw, cmn_type=CMN_TYPE):
    """The frames the engine's front end emits for a segment whose frames
    before normalisation are `raw` (as am_features --cmn-type 1 writes
    them): each frame less the mean of its type at the moment the front end
    emits it (the float sum of the frames made so far, blended with the
    prior mean before the catch-up), in the engine's float arithmetic."""
    raw = np.asarray(raw, dtype=np.float32)
    count = len(raw)
    if cmn_type == 1 or count == 0:
        return raw.copy()
    a, b, e, d, alpha = CMN_PARAMS[cmn_type]
    n = np.arange(1, count + 1, dtype=np.int64)
    allowed = np.where(n <= a, -1, np.where(n <= b, (n - a) * d // max(b - a, 1),
                                            np.where(n <= e, d + (n - b) * (e - d) // max(e - b, 1),
                                                     n)))
    # Frame i goes out when allowed(n) first passes i; those still held at
    # the end go out at the flush, with the mean of all frames.
    when = np.minimum(np.searchsorted(allowed, np.arange(count), side="right") + 1, count)
    sums = np.cumsum(raw, axis=0, dtype=np.float32)[when - 1]
    nf = when.astype(np.float32)[:, None]
    late = np.asarray(sums / nf, dtype=np.float32)
    w = (np.float32(e) - nf) * np.float32(alpha) / np.float32(e)
    w = w.astype(np.float32)
    prior = (w * CMN_PRIOR[None, :]).astype(np.float32)
    early = (sums.astype(np.float64) * (1.0 - w.astype(np.float64)) / when[:, None] +
             prior.astype(np.float64)).astype(np.float32)
    mean = np.where(when[:, None] >= e, late, early)
    if cmn_type == CMN_TIGHT_START:
        lead = _lead_in(raw, when)
        for i in np.nonzero(lead[0])[0]:
            # The sum as if the segment began with TIGHT_LEAD_IN frames like
            # its quietest one so far.
            k = when[i]
            s = (sums[i] + np.float32(TIGHT_LEAD_IN) * lead[1][i]).astype(np.float32)
            m = k + TIGHT_LEAD_IN
            if k >= e:
                mean[i] = s / np.float32(m)
            else:
                w1 = np.float32(np.float32(e - k) * np.float32(alpha) / np.float32(e))
                pr = (w1 * CMN_PRIOR).astype(np.float32)
                mean[i] = (s.astype(np.float64) * (1.0 - np.float64(w1)) / m +
                           pr.astype(np.float64)).astype(np.float32)
    return (raw - mean).astype(np.float32)


def _lead_in(raw, when):
    """For each frame emitted after when[i] frames: whether type 5 counts a
    lead-in, and the quietest frame of the first when[i] (the first of
    equals), by the float sum of its bands in band order."""
    energy = np.cumsum(raw, axis=1, dtype=np.float32)[:, -1]
    start = np.cumsum(energy[:TIGHT_START_FRAMES], dtype=np.float32)
    floor_at = np.zeros(len(raw), dtype=np.int64)  # quietest of the first n + 1 frames
    best = 0
    for n in range(len(raw)):
        if energy[n] < energy[best]:
            best = n
        floor_at[n] = best
    on = np.zeros(len(when), dtype=bool)
    floors = np.zeros((len(when), raw.shape[1]), dtype=np.float32)
    for i, n in enumerate(when):
        k = min(int(n), TIGHT_START_FRAMES)
        f = floor_at[n - 1]
        on[i] = start[k - 1] / np.float32(k) - energy[f] > TIGHT_ENERGY
        floors[i] = raw[f]
    return on, floors
