#!/usr/bin/env bash
# Measures how the sentence score of a grammar result ("sc" of the readable
# result) separates sentences of the demo grammar (models/en/commands.fsa)
# from sentences outside it, with an English acoustic model: 200 of each,
# spoken by the held-out voices, recognised through oxa_demo as
# scripts/recognize.sh does (tools/am_train/evaluation/am_reject.py). Prints
# what came back, the accept and reject rates at candidate thresholds and
# the chosen threshold (the table of docs/engine.md, "English results and
# rejecting with the score"). Every utterance's text, result and score go to
# build/rejection.json (tools/am_train/evaluation/am_reject.py --load
# reports on it again).
#
#   scripts/measure_rejection.sh [MODEL] [COUNT]
#
# MODEL: the acoustic model (default models/en/en-am.bin); COUNT: utterances
# of each kind (default 200). OXA_REJECT_SEED changes the sentences and
# voices (default 5656); OXA_JOBS bounds the parallel jobs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
model=$(realpath "${1:-models/en/en-am.bin}")
count=${2:-200}
dict=/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict
# numpy comes from Debian's python3-numpy: use the system interpreter.
py=/usr/bin/python3
# The training tools are the modules of the package tools/am_train.
export PYTHONPATH="$PWD/tools${PYTHONPATH:+:$PYTHONPATH}"
scripts/setup.sh >/dev/null
if ! $py -c 'import numpy' 2>/dev/null; then
  echo "measure_rejection: needs python3-numpy (scripts/setup.sh --training installs it)" >&2
  exit 1
fi
cmake -G Ninja -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DOXA_BUILD_TESTS=OFF -DOXA_BUILD_BENCH=OFF -DOXA_BUILD_FUZZ=OFF >/dev/null
jobs=${OXA_JOBS:-3}
cmake --build build/release -j "$jobs" --target oxa_demo en_resources >/dev/null
OMP_NUM_THREADS=1 $py -m am_train.evaluation.am_reject --grammar models/en/commands.fsa \
  --model "$model" --oxa-demo build/release/tools/oxa_demo/oxa_demo \
  --en-resources build/release/tools/en_resources/en_resources --dict "$dict" \
  --count "$count" --seed "${OXA_REJECT_SEED:-5656}" --jobs "$jobs" --save build/rejection.json
