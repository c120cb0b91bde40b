#!/usr/bin/env bash
# Trains the bundled English acoustic model (models/en/en-am.bin) from
# nothing but Debian's voices and dictionary, and writes its recipe record.
#
#   scripts/train_model.sh [WORKDIR]
#
# Steps: installs what training needs (setup.sh --training); builds the
# feature tool, the scorer and the model writer; synthesises the training
# sentences with the training voices and the validation sentences with the
# held-out voices (clean and augmented), computing features with the engine's
# own front end; trains; exports the int8 model through the model writer and
# checks it, run by the engine's executor, against the float model.
# Environment: OXA_TRAIN_COUNT (training sentences, default 10000),
# OXA_TRAIN_EPOCHS (default 10), OXA_TRAIN_THREADS (torch threads, default 2:
# more threads are slower on a busy machine), OXA_TRAIN_JOBS (synthesis jobs,
# default 3), OXA_TRAIN_SEED (default 47).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${1:-$root/build/train}
count=${OXA_TRAIN_COUNT:-10000}
epochs=${OXA_TRAIN_EPOCHS:-10}
threads=${OXA_TRAIN_THREADS:-2}
jobs=${OXA_TRAIN_JOBS:-3}
seed=${OXA_TRAIN_SEED:-47}
# torch comes from Debian's python3-torch: use the system interpreter.
py=/usr/bin/python3

scripts/setup.sh --training
cmake -G Ninja -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DOXA_BUILD_TESTS=OFF -DOXA_BUILD_BENCH=OFF -DOXA_BUILD_FUZZ=OFF >/dev/null
cmake --build build/release -j "$jobs" --target am_features am_scores mlp_writer >/dev/null
tools=$root/build/release/tools
mkdir -p "$work"

synth() {
  OMP_NUM_THREADS=1 $py tools/am_train/am_synth.py --features-tool "$tools/am_train/am_features" \
    --jobs "$jobs" --seed "$seed" "$@"
}
synth --out "$work/train" --split train --count "$count"
synth --out "$work/vclean" --split valid --count 300 --per-job 50 --clean
synth --out "$work/vnoisy" --split valid --count 300 --per-job 50

OMP_NUM_THREADS=$threads $py tools/am_train/am_train.py --data "$work" --work "$work/model" \
  --out "$work/model/en-am.plain.bin" --mlp-writer "$tools/mlp_writer/mlp_writer" \
  --scores-tool "$tools/am_train/am_scores" --epochs "$epochs" --threads "$threads" --seed "$seed"

# The bundled file is enciphered with the engine's default model key, as the
# resource manager reads an "MLP_XN" resource.
key=$(sed -n 's/.*kResModelKeyDefault\[\] = "\(.*\)";/\1/p' include/res/res_decrypt.h)
"$tools/mlp_writer/mlp_writer" --kind ubrnn-fix --in "$work/model/npy" \
  --out models/en/en-am.bin --encrypt-key "$key"
$py tools/am_train/am_report.py --work "$work" --model models/en/en-am.bin \
  --scores-tool "$tools/am_train/am_scores" >models/en/RECIPE.md
echo "train_model: models/en/en-am.bin and models/en/RECIPE.md written"
