#!/usr/bin/env bash
# Trains the English acoustic model from nothing but Debian's voices, texts
# and dictionary, and writes under DIR the model (DIR/en-am.bin), its recipe
# record (DIR/RECIPE.md) and its validation report (DIR/report.md: held-out
# voices, and real recordings beside PocketSphinx). Nothing in models/en
# changes unless --install is given: then DIR/en-am.bin and DIR/RECIPE.md
# replace models/en/en-am.bin and models/en/RECIPE.md, and the script says
# what it replaced.
#
#   scripts/train_model.sh [--install] DIR
#
# Steps: installs what training needs (setup.sh --training); builds the
# feature tool, the scorer, the model writer, the resource writer and the
# example application; synthesises the training sentences with the training
# voices, adds recorded prompts of a human speaker (one per language of
# OXA_TRAIN_REAL_LANGUAGES), and synthesises the validation sentences with
# the held-out voices (clean and augmented), computing features with the
# engine's own front end; trains;
# estimates the output priors and exports the int8 model through the model
# writer, checking it, run by the engine's executor, against the float
# model; validates it through the engine.
# A second run over the same DIR reuses its speech and its trained network
# (DIR/model/model.pt) and only exports and validates again; remove DIR to
# start afresh. A run stopped during training goes on after the last epoch
# it finished (DIR/model/checkpoint.pt).
# Environment: OXA_TRAIN_COUNT (training sentences, default 16000; the
# validation sets have a thirtieth of it each, 20 to 300),
# OXA_TRAIN_EPOCHS (default 10), OXA_TRAIN_THREADS (torch threads, default
# 6), OXA_TRAIN_PROCS (training processes sharing them, default 3),
# OXA_TRAIN_JOBS (synthesis jobs, default 6), OXA_TRAIN_SEED (default 47),
# OXA_TRAIN_INIT (a model file of the same shape, enciphered as the bundled
# one is: its LSTM layers are kept and only the output layer is trained, on
# their outputs, which takes minutes where the whole network takes hours;
# with OXA_TRAIN_WHOLE=1 the whole network goes on training from it),
# OXA_TRAIN_LR (the peak learning rate, default 0.002),
# OXA_TRAIN_GAMES (the voiced games whose dialogue is added, space
# separated: drascula sky queen; needs setup.sh --training's game packages),
# OXA_TRAIN_REAL_COPIES (copies of each recorded prompt, one as recorded and
# the others augmented, default 6), OXA_TRAIN_REAL_LANGUAGES (whose recorded
# prompts, space separated, default "en": en, es, fr, it, ru; the speaker of
# each other language has its transcripts spelled by espeak-ng and mapped
# onto the English phones, and needs asterisk-core-sounds-XX and
# asterisk-core-sounds-XX-g722), OXA_TRAIN_SPEED_PERTURB (speed perturbation
# of every training copy, synthesised, recorded and the games', before the
# other perturbations: resampled by a factor drawn from a set, "0.9,1.0,1.1",
# or a range, "0.9-1.1", every frequency times the factor and the length
# divided by it; default off; the validation sets are never perturbed).
set -euo pipefail
install=0
if [ "${1:-}" = "--install" ]; then
  install=1
  shift
fi
if [ $# -ne 1 ] || [ -z "$1" ] || [ "${1#-}" != "$1" ]; then
  echo "usage: scripts/train_model.sh [--install] DIR" >&2
  exit 2
fi
mkdir -p "$1"
work=$(realpath "$1")
cd "$(dirname "$0")/.."
root=$PWD
count=${OXA_TRAIN_COUNT:-16000}
epochs=${OXA_TRAIN_EPOCHS:-10}
init=${OXA_TRAIN_INIT:-}
threads=${OXA_TRAIN_THREADS:-6}
procs=${OXA_TRAIN_PROCS:-3}
jobs=${OXA_TRAIN_JOBS:-6}
seed=${OXA_TRAIN_SEED:-47}
lr=${OXA_TRAIN_LR:-0.002}
speed=${OXA_TRAIN_SPEED_PERTURB:-off}
valid=$((count / 30))
[ "$valid" -lt 20 ] && valid=20
[ "$valid" -gt 300 ] && valid=300
per_job=$((valid < 50 ? valid : 50))
# DIR's speech, reused by a second run, is of one speed perturbation setting
# (off for speech made before the setting was recorded).
made=$speed
if [ -f "$work/speed-perturb" ]; then
  made=$(cat "$work/speed-perturb")
elif [ -d "$work/train" ]; then
  made=off
fi
if [ "$made" != "$speed" ]; then
  echo "train_model: $work holds speech made with OXA_TRAIN_SPEED_PERTURB=$made, not $speed" >&2
  exit 1
fi
echo "$speed" >"$work/speed-perturb"
# torch comes from Debian's python3-torch: use the system interpreter.
py=/usr/bin/python3
# The training tools are the modules of the package tools/am_train.
export PYTHONPATH="$root/tools${PYTHONPATH:+:$PYTHONPATH}"
# The wall time of each stage, in DIR/times/STAGE: a rerun that reuses the
# stage's work keeps the time of the run that did it.
timed() {
  local name=$1 t0 t
  shift
  t0=$(date +%s)
  "$@"
  t=$(($(date +%s) - t0))
  mkdir -p "$work/times"
  if [ ! -f "$work/times/$name" ] || [ "$t" -gt "$(cat "$work/times/$name")" ]; then
    echo "$t" >"$work/times/$name"
  fi
}

scripts/setup.sh --training
cmake -G Ninja -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DOXA_BUILD_TESTS=OFF -DOXA_BUILD_BENCH=OFF -DOXA_BUILD_FUZZ=OFF >/dev/null
cmake --build build/release -j "$jobs" \
  --target am_features am_scores mlp_writer en_resources oxa_demo >/dev/null
tools=$root/build/release/tools

synth() {
  OMP_NUM_THREADS=1 $py -m am_train.sources.am_synth --features-tool "$tools/am_train/native/am_features" \
    --jobs "$jobs" --seed "$seed" "$@"
}
timed synthesis-train synth --out "$work/train" --split train --count "$count" \
  --speed-perturb "$speed"
# Recorded human speech beside the synthesised: one speaker's prompts per
# language, each as recorded and augmented
# (tools/am_train/sources/am_real_data.py).
for lang in ${OXA_TRAIN_REAL_LANGUAGES:-en}; do
  stage=recorded-train
  [ "$lang" = en ] || stage=$stage-$lang
  timed "$stage" env OMP_NUM_THREADS=1 $py -m am_train.sources.am_real_data --language "$lang" \
    --features-tool "$tools/am_train/native/am_features" --jobs "$jobs" --seed "$seed" \
    --copies "${OXA_TRAIN_REAL_COPIES:-6}" --speed-perturb "$speed" --out "$work/train"
done
# The bundled file is enciphered with the engine's default model key, as the
# resource manager reads an "MLP_XN" resource.
key=$(sed -n 's/.*kResModelKeyDefault\[\] = "\(.*\)";/\1/p' include/res/res_decrypt.h)
# The voiced games' dialogue (tools/am_train/sources/games/am_game_speech.py):
# each clip's words scored by their alignment with the bundled model, the
# clips at -2 or above kept, the held-out speakers left out, each clip twice
# (as recorded and augmented).
if [ -n "${OXA_TRAIN_GAMES:-}" ]; then
  mkdir -p "$work/games/bundled"
  [ -f "$work/games/bundled/shapes.txt" ] ||
    "$tools/am_train/native/am_scores" models/en/en-am.bin --key "$key" --dump "$work/games/bundled"
  games() {
    OXA_GAME_AUDIO_CACHE=$work/games/audio OMP_NUM_THREADS=1 $py -m am_train.sources.games.am_game_speech \
      "$@" --games $OXA_TRAIN_GAMES --jobs "$jobs" --features-tool "$tools/am_train/native/am_features"
  }
  timed games-audio games cache --out "$work/games/audio"
  [ -f "$work/games/manifest.tsv" ] ||
    timed games-score games score --model-dump "$work/games/bundled" --out "$work/games/manifest.tsv"
  timed games-train games shards --manifest "$work/games/manifest.tsv" --min-score -2 \
    --copies 2 --seed "$seed" --speed-perturb "$speed" --out "$work/train"
fi
timed synthesis-valid-clean synth --out "$work/vclean" --split valid --count "$valid" \
  --per-job "$per_job" --clean
timed synthesis-valid-augmented synth --out "$work/vnoisy" --split valid --count "$valid" \
  --per-job "$per_job"

resume=()
if [ -f "$work/model/model.pt" ]; then
  resume=(--export-only)
elif [ -n "$init" ]; then
  mkdir -p "$work/init"
  "$tools/am_train/native/am_scores" "$init" --key "$key" --dump "$work/init"
  resume=(--init "$work/init" --init-name "$(basename "$init") (sha256 $(sha256sum "$init" |
    cut -c1-16)...)")
  [ "${OXA_TRAIN_WHOLE:-0}" = 1 ] || resume+=(--output-only)
fi
# Passive waits: on a machine busy with other work, threads that spin at
# every product's barrier slow training many times over.
OMP_WAIT_POLICY=PASSIVE OMP_NUM_THREADS=$(((threads + procs - 1) / procs)) timed training \
  $py -m am_train.training.am_train --data "$work" --work "$work/model" \
  --out "$work/model/en-am.plain.bin" --mlp-writer "$tools/mlp_writer/mlp_writer" \
  --scores-tool "$tools/am_train/native/am_scores" --epochs "$epochs" --threads "$threads" \
  --procs "$procs" --seed "$seed" --lr "$lr" "${resume[@]}"
# The engine's settings must stack as many frames per vector as the model
# (wftr_param_mlp_in; 4 when en_resources does not set it).
stack=$($py -c 'import json, sys; print(json.load(open(sys.argv[1]))["stack"])' \
  "$work/model/train_log.json")
engine_stack=$("$tools/en_resources/en_resources" --oxa-cfg |
  sed -n 's/^wftr_param_mlp_in = //p' | head -n 1)
if [ "$stack" != "${engine_stack:-4}" ]; then
  echo "train_model: the model stacks $stack frames, en_resources --oxa-cfg ${engine_stack:-4}" >&2
  exit 1
fi

"$tools/mlp_writer/mlp_writer" --kind ubrnn-fix --in "$work/model/npy" \
  --out "$work/en-am.bin" --encrypt-key "$key"

# Validation: held-out voices through the engine, and real recordings beside
# PocketSphinx, in one run.
validate() {
  echo "## Held-out voices"
  echo
  $py -m am_train.evaluation.am_validate --grammar models/en/commands.fsa --model "$work/en-am.bin" \
    --oxa-demo "$tools/oxa_demo/oxa_demo" --en-resources "$tools/en_resources/en_resources" \
    --count 40
  echo
  echo "## Real recordings"
  echo
  $py -m am_train.evaluation.am_real_speech --model "$work/en-am.bin" \
    --oxa-demo "$tools/oxa_demo/oxa_demo" --en-resources "$tools/en_resources/en_resources"
  echo
  $py -m am_train.evaluation.am_real_speech --other --model "$work/en-am.bin" \
    --oxa-demo "$tools/oxa_demo/oxa_demo" --en-resources "$tools/en_resources/en_resources"
  if [ -n "${OXA_TRAIN_GAMES:-}" ]; then
    echo
    games validate --manifest "$work/games/manifest.tsv" --model "$work/en-am.bin" \
      --oxa-demo "$tools/oxa_demo/oxa_demo" --en-resources "$tools/en_resources/en_resources"
  fi
}
timed validation validate >"$work/report.md"
seconds=0
for t in "$work"/times/*; do seconds=$((seconds + $(cat "$t"))); done
minutes=$(((seconds + 59) / 60))
$py -m am_train.evaluation.am_report --work "$work" --model "$work/en-am.bin" \
  --scores-tool "$tools/am_train/native/am_scores" --report "$work/report.md" \
  --run-minutes "$minutes" >"$work/RECIPE.md"
echo "train_model: $work/en-am.bin, $work/RECIPE.md and $work/report.md written"

if [ "$install" = 1 ]; then
  old=$(sha256sum models/en/en-am.bin 2>/dev/null | cut -c1-16 || true)
  cp "$work/en-am.bin" models/en/en-am.bin
  cp "$work/RECIPE.md" models/en/RECIPE.md
  echo "train_model: installed; replaced models/en/en-am.bin (sha256 ${old:-none}...," \
    "now $(sha256sum models/en/en-am.bin | cut -c1-16)...) and models/en/RECIPE.md"
fi
