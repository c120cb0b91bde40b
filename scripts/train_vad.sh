#!/usr/bin/env bash
# Trains the English voice activity model (models/en/en-vad.bin) from the
# speech of the acoustic model recipe: command sentences spoken by Debian's
# voices, each put into a stream between silence and noise (white, pink and
# brown, alone, in bursts and under the speech), every 10 ms frame labelled
# speech or not.
#
#   scripts/train_vad.sh [WORKDIR] [--install]
#
# Steps: installs what training needs (setup.sh --training); builds the
# frame tool and the model writer; makes the training streams with the
# training voices and the validation streams with the held-out voices, with
# the features of the voice activity module's own front end (am_vad_data.py,
# am_vad_frames); trains the module's DNN kind (am_vad_train.py), exports it
# through the model writer, enciphered with the module's default model key,
# and checks it, run by the module, against the float network and against
# the labelled utterances of the validation streams. Everything is written
# under WORKDIR (default build/vad_train); with --install the model and its
# record (VAD_RECIPE.md) are copied into models/en.
# Environment: OXA_VAD_COUNT (training sentences, default 4000),
# OXA_VAD_EPOCHS (default 6), OXA_TRAIN_THREADS (torch threads, default 3),
# OXA_TRAIN_JOBS (synthesis jobs, default 3), OXA_VAD_SEED (default 59).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/vad_train
install=0
for a in "$@"; do
  case $a in
    --install) install=1 ;;
    -*) echo "usage: scripts/train_vad.sh [WORKDIR] [--install]" >&2; exit 2 ;;
    *) work=$a ;;
  esac
done
count=${OXA_VAD_COUNT:-4000}
epochs=${OXA_VAD_EPOCHS:-6}
threads=${OXA_TRAIN_THREADS:-3}
jobs=${OXA_TRAIN_JOBS:-3}
seed=${OXA_VAD_SEED:-59}
# torch comes from Debian's python3-torch: use the system interpreter.
py=/usr/bin/python3
# The training tools are the modules of the package tools/am_train.
export PYTHONPATH="$root/tools${PYTHONPATH:+:$PYTHONPATH}"

scripts/setup.sh --training
cmake -G Ninja -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DOXA_BUILD_TESTS=OFF -DOXA_BUILD_BENCH=OFF -DOXA_BUILD_FUZZ=OFF >/dev/null
cmake --build build/release -j "$jobs" --target am_vad_frames mlp_writer >/dev/null
tools=$root/build/release/tools
mkdir -p "$work"

data() {
  OMP_NUM_THREADS=1 $py -m am_train.sources.am_vad_data --frames-tool "$tools/am_train/native/am_vad_frames" \
    --jobs "$jobs" --seed "$seed" "$@"
}
data --out "$work/train" --split train --count "$count"
data --out "$work/valid" --split valid --count 400 --per-job 50

key=$(sed -n 's/.*kVadModelKeyDefault\[\] = "\(.*\)";/\1/p' source/w_vad/vad_cfg_res.h)
OMP_NUM_THREADS=$threads $py -m am_train.training.am_vad_train --data "$work" --work "$work/model" \
  --out "$work/model/en-vad.bin" --mlp-writer "$tools/mlp_writer/mlp_writer" \
  --frames-tool "$tools/am_train/native/am_vad_frames" --encrypt-key "$key" --epochs "$epochs" \
  --threads "$threads" --seed "$seed" --record "$work/model/VAD_RECIPE.md"
if [ "$install" = 1 ]; then
  cp "$work/model/en-vad.bin" models/en/en-vad.bin
  cp "$work/model/VAD_RECIPE.md" models/en/VAD_RECIPE.md
  echo "train_vad: models/en/en-vad.bin and models/en/VAD_RECIPE.md written"
else
  echo "train_vad: $work/model/en-vad.bin and $work/model/VAD_RECIPE.md written (--install copies them into models/en)"
fi
