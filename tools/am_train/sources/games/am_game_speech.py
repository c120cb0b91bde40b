"""Real English speech of Debian's voiced games: drascula, beneath-a-steel-sky
and flight-of-the-amazon-queen (am_drascula, am_sky, am_queen read their
clips, texts and speakers), for training and for a validation on voices
never trained on.

  score    every clip with text: its words (the dictionary's, numbers spelled
           out), the engine front end's frames of the recording and, with a
           model (am_scores --dump), the CTC alignment score of the words
           over them (mean log likelihood per output vector) and the greedy
           phone error rate; one manifest line per clip with the reason it
           cannot be used, if any.
  shards   training shards (train-real-GAME-NNN.npz) of the clips the
           manifest keeps at --min-score, the held-out speakers left out,
           each --copies times: once as recorded, the others augmented;
           with --speed-perturb every copy resampled first by a factor of
           its own (am_synth.speed_perturb).
  validate the held-out speakers' clips through the engine (oxa_demo, the
           grammar path, as am_real_speech) and PocketSphinx, one grammar of
           the game's held-out sentences each, in the same run.

The held-out speakers are chosen by a fixed rule (held_out_speakers): per
game, of the speakers with at least MIN_HELD_CLIPS clips with words, the two
after the two with the most; the hero and the main voices stay in
training."""

import argparse
import csv
import importlib
import os
import random
import re
import subprocess
import sys
import tempfile
import zlib
from collections import Counter, defaultdict
from multiprocessing import Pool

import numpy as np

from ...common import am_engine, am_lexicon
from ...evaluation import am_real_speech, am_validate
from .. import am_real_data, am_synth

GAMES = {"drascula": "am_drascula", "sky": "am_sky", "queen": "am_queen"}
MAX_SECONDS = 15.0
MIN_SECONDS = 0.4
MIN_HELD_CLIPS = 30
MANIFEST_FIELDS = ["game", "clip", "speaker", "seconds", "words", "reason", "score", "per"]


def game_module(game):
    return importlib.import_module("." + GAMES[game], __package__)


def words_of(text, lexicon):
    """(training words, None) of a game's line, or (None, reason): lower
    case, numbers spelled out, noise marks and punctuation dropped, every
    word in the dictionary."""
    if text is None or not text.strip():
        return None, "no text"
    t = re.sub(r"<[^>]*>|\([^)]*\)|\[[^\]]*\]", " ", text)
    t = re.sub(r"\d{1,4}", lambda m: " %s " % am_real_data.number_words(
        int(m.group(0))), t)
    t = t.replace("-", " ").replace("\u2019", "'")
    words = []
    for w in re.findall(r"[A-Za-z']+", t):
        w = w.lower().strip("'")
        if not w:
            continue
        if w not in lexicon:
            return None, "not in the dictionary"
        words.append(w)
    if not words:
        return None, "no words"
    return " ".join(words), None


def to_int16(samples, rate):
    """Float samples in [-1, 1] at `rate` as int16-scaled floats at 16 kHz."""
    x = np.asarray(samples, dtype=np.float64) * 32768.0
    return am_synth.resample(x, rate, am_synth.RATE)


def clip_pcm(clip):
    """A clip's audio as int16 samples at 16 kHz."""
    samples, rate = clip.audio()
    return np.clip(np.round(to_int16(samples, rate)), -32768, 32767).astype(np.int16)


_CLIPS = {}
# The folder of decoded audio (cache): GAME.npz, clip i's samples as int16
# under "i" and its rate under "rate_i".
AUDIO_CACHE = os.environ.get("OXA_GAME_AUDIO_CACHE")


_STORES = {}


def _store(path):
    """The cache file, opened once in each process (a forked worker must not
    share its parent's file position)."""
    key = (os.getpid(), path)
    if key not in _STORES:
        _STORES[key] = np.load(path)
    return _STORES[key]


def game_clips(game):
    """The game's clips, their audio read from AUDIO_CACHE when it holds
    the game."""
    if game not in _CLIPS:
        clips = list(game_module(game).clips())
        path = os.path.join(AUDIO_CACHE, game + ".npz") if AUDIO_CACHE else None
        if path and os.path.exists(path):
            def cached(i):
                return lambda: (_store(path)[str(i)].astype(np.float32) / 32768.0,
                                int(_store(path)["rate_%d" % i]))
            clips = [c._replace(audio=cached(i)) for i, c in enumerate(clips)]
        _CLIPS[game] = clips
    return _CLIPS[game]


def cache_job(args):
    game, idx = args
    clips = [game_clips(game)[i] for i in idx]
    batch = getattr(game_module(game), "audio_batch", None)
    try:
        audio = batch(clips) if batch else [c.audio() for c in clips]
    except (ValueError, OSError):
        audio = []
        for c in clips:
            try:
                audio.append(c.audio())
            except (ValueError, OSError):
                audio.append((np.zeros(0, dtype=np.float32), 16000))
    return [(i, np.clip(np.round(x * 32768.0), -32768, 32767).astype(np.int16), rate)
            for i, (x, rate) in zip(idx, audio)]


def cmd_cache(a):
    os.makedirs(a.out, exist_ok=True)
    for game in a.games:
        path = os.path.join(a.out, game + ".npz")
        if os.path.exists(path):
            continue
        n = len(game_clips(game))
        work = [(game, list(range(s, min(n, s + 50)))) for s in range(0, n, 50)]
        arrays = {}
        with Pool(a.jobs) as pool:
            for got in pool.imap_unordered(cache_job, work):
                for i, x, rate in got:
                    arrays[str(i)] = x
                    arrays["rate_%d" % i] = np.array(rate)
        np.savez(path + ".tmp.npz", **arrays)
        os.replace(path + ".tmp.npz", path)
        print("%s: %d clips decoded" % (game, n), flush=True)


_MODEL = None


def _model(dump):
    global _MODEL
    if _MODEL is None:
        import torch
        from ...training import am_train
        torch.set_num_threads(1)
        _MODEL = am_train.load_init(dump)
        _MODEL.eval()
    return _MODEL


def alignment(model, frames, labels):
    """(mean CTC log likelihood per output vector, greedy phone error rate)
    of `labels` over the normalised `frames`."""
    import torch
    from ...training import am_train
    with torch.no_grad():
        x = torch.from_numpy(model.inputs(frames, 0, runtime=True))[None]
        logits = model(x)[0]
        logp = logits.log_softmax(-1)
        n = logp.shape[0]
        y = torch.tensor(labels, dtype=torch.long)
        if n < len(labels):
            return -99.0, 1.0
        nll = torch.nn.functional.ctc_loss(logp[:, None, :], y[None], torch.tensor([n]),
                                           torch.tensor([len(labels)]), blank=am_lexicon.BLANK,
                                           reduction="sum", zero_infinity=False).item()
        best = logp.argmax(-1).numpy()
    per = am_train.edit_distance(am_train.greedy(best), list(labels)) / max(len(labels), 1)
    score = -nll / n if np.isfinite(nll) else -99.0
    return score, per


def score_job(args):
    game, idx, dump, tool = args
    lexicon = am_lexicon.load()
    clips = game_clips(game)
    model = _model(dump) if dump else None
    rows, todo = [], []
    for i in idx:
        c = clips[i]
        row = {"game": game, "clip": c.clip, "speaker": c.speaker, "seconds": "", "words": "",
               "reason": "", "score": "", "per": ""}
        words, reason = words_of(c.text, lexicon)
        try:
            samples, rate = c.audio()
        except (ValueError, OSError, subprocess.CalledProcessError) as e:
            row["reason"] = "audio unreadable"
            print("%s %s: %s" % (game, c.clip, e), file=sys.stderr)
            rows.append(row)
            continue
        seconds = len(samples) / float(rate)
        row["seconds"] = "%.2f" % seconds
        if words:
            row["words"] = words
        if reason is None and seconds > MAX_SECONDS:
            reason = "over %g s" % MAX_SECONDS
        if reason is None and seconds < MIN_SECONDS:
            reason = "under %g s" % MIN_SECONDS
        row["reason"] = reason or ""
        rows.append(row)
        if reason is None and model is not None:
            rng = random.Random(zlib.crc32(c.clip.encode()))
            clip = am_synth.augment(to_int16(samples, rate), am_synth.RATE, rng, clean=True)
            todo.append((row, clip, am_lexicon.sentence_phones(words, lexicon)))
    if todo:
        feats = am_synth.features(tool, [clip for _, clip, _ in todo])
        for (row, _, labels), f in zip(todo, feats):
            score, per = alignment(model, am_engine.normalise(f), labels)
            row["score"] = "%.3f" % score
            row["per"] = "%.3f" % per
    return rows


def read_manifest(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def held_out_speakers(rows):
    """Per game, of the speakers with at least MIN_HELD_CLIPS clips with
    words, the two after the two with the most clips (ties by name)."""
    counts = defaultdict(Counter)
    for r in rows:
        if r["words"]:
            counts[r["game"]][r["speaker"]] += 1
    out = set()
    for game, c in counts.items():
        ranked = sorted((s for s, n in c.items() if n >= MIN_HELD_CLIPS),
                        key=lambda s: (-c[s], s))
        out.update(ranked[2:4])
    return out


def kept(rows, min_score, held):
    """The training clips (rows) and how many were left out for each reason."""
    out, dropped = [], Counter()
    for r in rows:
        if r["speaker"] in held:
            dropped["held-out speaker"] += 1
        elif r["reason"]:
            dropped[r["reason"]] += 1
        elif not r["score"] or float(r["score"]) < min_score:
            dropped["alignment score under %g" % min_score] += 1
        else:
            out.append(r)
    return out, dropped


def shard_job(args):
    game, job, rows, copies, seed, tool, out_dir, speed = args
    path = os.path.join(out_dir, "train-real-%s-%03d.npz" % (game, job))
    if os.path.exists(path):
        return path
    lexicon = am_lexicon.load()
    by_id = {c.clip: c for c in game_clips(game)}
    rng = random.Random(seed * 7919 + job + 100003 * list(GAMES).index(game))
    audio = []
    for r in rows:
        samples, rate = by_id[r["clip"]].audio()
        audio.append((to_int16(samples, rate), am_synth.RATE))
    pool = am_synth.babble_pool(audio)
    said = [r["words"] for r in rows]
    # Every copy, the one as recorded too, resampled by its own factor (when
    # --speed-perturb is given).
    speeds = am_synth.draw_speeds(speed, "game:%s:%d:%d" % (game, seed, job), len(rows) * copies)
    clips, texts, labels, voices = [], [], [], []
    for i, ((x, rate), r) in enumerate(zip(audio, rows)):
        units = am_lexicon.sentence_phones(r["words"], lexicon)
        for c in range(copies):
            clips.append(am_synth.augment(am_synth.speed_perturb(x, speeds[len(clips)]), rate, rng,
                                          c == 0, am_synth.others(pool, said, i)))
            texts.append(r["words"])
            labels.append(units)
            voices.append("real:" + r["speaker"])
    am_synth.write_shard(path, am_synth.features(tool, clips), labels, texts, voices,
                         speeds if speed is not None else None)
    return path


def cmd_score(a):
    jobs = []
    for game in a.games:
        n = len(game_clips(game))
        print("%s: %d clips" % (game, n), flush=True)
        per = max(1, (n + a.jobs * 4 - 1) // (a.jobs * 4))
        jobs += [(game, list(range(s, min(n, s + per))), a.model_dump, a.features_tool)
                 for s in range(0, n, per)]
    rows = []
    with Pool(a.jobs) as pool:
        for k, got in enumerate(pool.imap(score_job, jobs), 1):
            rows += got
            if k % 20 == 0:
                print("scored %d/%d" % (k, len(jobs)), flush=True)
    with open(a.out + ".tmp", "w", newline="", encoding="utf-8") as f:
        w = csv.DictWriter(f, MANIFEST_FIELDS, delimiter="\t")
        w.writeheader()
        w.writerows(rows)
    os.replace(a.out + ".tmp", a.out)
    summary(rows)


def summary(rows, min_score=None):
    for game in sorted({r["game"] for r in rows}):
        g = [r for r in rows if r["game"] == game]
        reasons = Counter(r["reason"] or "usable" for r in g)
        speakers = Counter(r["speaker"] for r in g if not r["reason"])
        minutes = sum(float(r["seconds"] or 0) for r in g if not r["reason"]) / 60
        print("%s: %d clips; %s; usable %.1f minutes, %d speakers" % (
            game, len(g), ", ".join("%s %d" % kv for kv in sorted(reasons.items())), minutes,
            len(speakers)))


def cmd_shards(a):
    rows = [r for r in read_manifest(a.manifest) if r["game"] in a.games]
    held = held_out_speakers(rows)
    print("held-out speakers: %s" % " ".join(sorted(held)))
    train, dropped = kept(rows, a.min_score, held)
    am_real_data.print_left_out("games", dropped)
    os.makedirs(a.out, exist_ok=True)
    work = []
    for game in a.games:
        g = [r for r in train if r["game"] == game]
        random.Random(a.seed).shuffle(g)
        print("%s: %d clips, %.1f minutes, %d speakers" % (
            game, len(g), sum(float(r["seconds"]) for r in g) / 60,
            len({r["speaker"] for r in g})), flush=True)
        work += [(game, j, g[j * a.per_job:(j + 1) * a.per_job], a.copies, a.seed,
                  a.features_tool, a.out, a.speed_perturb)
                 for j in range((len(g) + a.per_job - 1) // a.per_job)]
    with Pool(a.jobs) as pool:
        for n, path in enumerate(pool.imap_unordered(shard_job, work), 1):
            print("%s (%d/%d)" % (path, n, len(work)), flush=True)


def validation_clips(rows, held, per_game, seed):
    """Up to `per_game` clips of each game's held-out speakers whose words
    the dictionary holds (no alignment score chooses them), at most one clip
    per sentence, a fixed random sample."""
    out = []
    for game in sorted({r["game"] for r in rows}):
        g = [r for r in rows if r["game"] == game and r["speaker"] in held and not r["reason"]]
        seen, uniq = set(), []
        for r in sorted(g, key=lambda r: r["clip"]):
            if r["words"] not in seen:
                seen.add(r["words"])
                uniq.append(r)
        random.Random(seed).shuffle(uniq)
        out += sorted(uniq[:per_game], key=lambda r: r["clip"])
    return out


def cmd_validate(a):
    rows = [r for r in read_manifest(a.manifest) if r["game"] in a.games]
    held = held_out_speakers(rows)
    files = validation_clips(rows, held, a.per_game, a.seed)
    have_ps = os.path.isdir(am_real_speech.PS_MODEL)
    results = defaultdict(lambda: [0, 0, 0])
    by_game = {}
    with tempfile.TemporaryDirectory() as work:
        lex = os.path.join(work, "lexicon.bin")
        am_engine.lexicon(a.en_resources, a.dict, lex)
        with open(os.path.join(work, "oxa.cfg"), "w") as f:
            f.write(am_engine.engine_config(a.en_resources))
        for game in sorted({r["game"] for r in files}):
            sentences = sorted({r["words"] for r in files if r["game"] == game})
            by_game[game] = am_real_speech.write_grammars(work, game, sentences)
        clips = {c.clip: c for game in by_game for c in game_clips(game)}
        for r in files:
            wav = am_validate.write_wav(work, clip_pcm(clips[r["clip"]]))
            got = am_engine.engine(a.oxa_demo, work, a.model, lex, by_game[r["game"]][0], wav)
            ps = am_real_speech.pocketsphinx(a.dict, by_game[r["game"]][1], wav) if have_ps else ""
            key = (r["game"], r["speaker"])
            results[key][0] += 1
            results[key][1] += got == r["words"]
            results[key][2] += ps == r["words"]
            if a.list:
                print("%s %s engine %r PocketSphinx %r said %r" % (r["game"], r["clip"], got, ps,
                                                                    r["words"]))
    print("| held-out voices (games) | files | engine right | PocketSphinx right |")
    print("| --- | --- | --- | --- |")
    total = [0, 0, 0]
    for (game, speaker), v in sorted(results.items()):
        print("| %s | %d | %d | %s |" % (speaker, v[0], v[1], v[2] if have_ps else "-"))
        total = [t + x for t, x in zip(total, v)]
    print("| all | %d | %d (%.0f%%) | %s |" % (
        total[0], total[1], 100.0 * total[1] / max(total[0], 1),
        "%d (%.0f%%)" % (total[2], 100.0 * total[2] / max(total[0], 1)) if have_ps else "-"))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("command", choices=["cache", "score", "shards", "validate"])
    ap.add_argument("--games", nargs="+", choices=list(GAMES), default=list(GAMES))
    ap.add_argument("--manifest", help="the manifest score writes (shards, validate)")
    ap.add_argument("--out", help="cache: the audio folder; score: the manifest; shards: the "
                    "shard folder")
    ap.add_argument("--model-dump", help="score: a model's weights (am_scores --dump)")
    ap.add_argument("--features-tool")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=47)
    ap.add_argument("--min-score", type=float, default=-1.0,
                    help="shards: the lowest alignment score kept")
    ap.add_argument("--copies", type=int, default=2)
    ap.add_argument("--speed-perturb", type=am_synth.speed_factors, default=None,
                    metavar="FACTORS", help="shards: " + am_synth.SPEED_HELP)
    ap.add_argument("--per-job", type=int, default=60, help="clips per shard")
    ap.add_argument("--per-game", type=int, default=150, help="validate: clips per game")
    ap.add_argument("--model", help="validate: the model file")
    ap.add_argument("--oxa-demo")
    ap.add_argument("--en-resources")
    ap.add_argument("--dict", default=am_lexicon.DICT_PATHS[0])
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    {"cache": cmd_cache, "score": cmd_score, "shards": cmd_shards, "validate": cmd_validate}[a.command](a)


if __name__ == "__main__":
    main()
