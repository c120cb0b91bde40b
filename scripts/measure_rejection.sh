#!/usr/bin/env bash
# Measures how the scores of a grammar result, the sentence score "sc" and
# the confidence "cf" of the readable result (docs/engine.md, "Rejecting
# what the grammar does not hold"), separate commands from what the grammar
# should not take (tools/am_train/evaluation/am_reject.py).
#
#   scripts/measure_rejection.sh [MODEL] [COUNT]
#
# Sentences of the demo grammar (models/en/commands.fsa) and sentences
# outside it, COUNT of each (default 200), spoken by the held-out voices,
# recognised through oxa_demo as scripts/recognize.sh does. Prints what came
# back, the accept and reject rates at candidate thresholds of each score and
# the chosen thresholds (the tables of docs/engine.md). Every utterance's
# text, result and scores go to build/rejection.json.
#
#   scripts/measure_rejection.sh --grammar GRAMMAR --commands LIST --chatter CHATTER [--model MODEL]
#
# Your own recordings, for your grammar (the text form of docs/grammar.md):
# LIST holds your commands, one a line: a WAV file's path (relative to
# LIST's folder), a tab and what was said; CHATTER is a folder of WAV files
# (or a list of their paths) of speech and sound the grammar should not
# take: conversation, radio, television, the room. WAV files are 16 kHz
# mono 16-bit (sox IN.wav -r 16000 -c 1 -b 16 OUT.wav). The commands are
# recognised one by one as scripts/recognize.sh does, the chatter cut into
# utterances by voice activity detection as scripts/recognize.sh --vad does,
# each utterance that comes back with a sentence a false activation. The
# recordings may be noisy: they are taken as they are, their noise the
# room's. Prints for each score ("sc", "cf" and "sc + cf / 2", which the
# bundled rejection compares; "cf" of the result's worst word, as
# models/en/oxa.cfg takes it) the curve of commands kept against false
# activations per hour of chatter, and the threshold on sc + cf / 2 to use as
# woxa_param_reject_score with no noise drop: the lowest with at most 1 false
# activation an hour that keeps at least 95% of the commands recognised right
# without a threshold, or, when none does, of those keeping 95%, the one that
# lets the fewest false activations through. The results go to
# build/rejection-user.json.
#
# MODEL: the acoustic model (default models/en/en-am.bin). OXA_REJECT_SEED
# changes the sentences and voices (default 5656); OXA_JOBS bounds the
# parallel jobs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/measure_rejection.sh [MODEL] [COUNT]" >&2
  echo "       scripts/measure_rejection.sh --grammar GRAMMAR --commands LIST --chatter CHATTER [--model MODEL]" >&2
  exit 2
}
grammar='' commands='' chatter='' model=''
if [ $# -gt 0 ] && [[ $1 == --* ]]; then
  while [ $# -gt 0 ]; do
    case $1 in
      --grammar) [ $# -ge 2 ] || usage; grammar=$2; shift 2 ;;
      --commands) [ $# -ge 2 ] || usage; commands=$2; shift 2 ;;
      --chatter) [ $# -ge 2 ] || usage; chatter=$2; shift 2 ;;
      --model) [ $# -ge 2 ] || usage; model=$2; shift 2 ;;
      *) usage ;;
    esac
  done
  [ -n "$grammar" ] && [ -n "$commands" ] && [ -n "$chatter" ] || usage
  for f in "$grammar" "$commands" "$chatter"; do
    [ -e "$f" ] || { echo "measure_rejection: $f does not exist" >&2; exit 2; }
  done
  grammar=$(realpath "$grammar") commands=$(realpath "$commands") chatter=$(realpath "$chatter")
  model=$(realpath "${model:-models/en/en-am.bin}")
else
  [ $# -le 2 ] || usage
  model=$(realpath "${1:-models/en/en-am.bin}")
  count=${2:-200}
fi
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
engine=(--model "$model" --oxa-demo build/release/tools/oxa_demo/oxa_demo
  --en-resources build/release/tools/en_resources/en_resources --dict "$dict" --jobs "$jobs")
if [ -n "$grammar" ]; then
  OMP_NUM_THREADS=1 $py -m am_train.evaluation.am_reject --grammar "$grammar" "${engine[@]}" \
    --commands "$commands" --chatter "$chatter" --vad-model "$PWD/models/en/en-vad.bin" \
    --kestrum "$PWD/models/en/Kestrum.cfg" --save build/rejection-user.json
else
  OMP_NUM_THREADS=1 $py -m am_train.evaluation.am_reject --grammar models/en/commands.fsa \
    "${engine[@]}" --count "$count" --seed "${OXA_REJECT_SEED:-5656}" --save build/rejection.json
fi
