#!/usr/bin/env bash
# Installs what is missing, builds the library, the example application and
# the tone-word writer, writes the tone-word resource set (a synthetic
# vocabulary of words made of tones, for exact checks) with its generated
# utterances, and recognises one of them.
#
# Extra arguments go to oxa_demo (for example -p NAME=VALUE session
# parameters). The run fails unless the recognised words equal the words
# written beside the WAV file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -G Ninja -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DOXA_BUILD_TESTS=OFF -DOXA_BUILD_BENCH=OFF -DOXA_BUILD_FUZZ=OFF >/dev/null
# OXA_JOBS bounds the parallel compile jobs (default: one per core).
cmake --build build/release -j "${OXA_JOBS:-$(nproc)}" --target oxa_demo tone_words >/dev/null

work=build/demo
rm -rf "$work"
build/release/tools/tone_words/tone_words "$work"
utt=utt3
echo "input: $work/$utt.wav, words: $(cat "$work/$utt.txt")"

# The tone words are written with blanks between them: a language of that
# kind (1) and the separator " " for the plain text. Results come in UTF-8
# whatever language the extra arguments choose.
out=$(build/release/tools/oxa_demo/oxa_demo -w "$work" -f readable,plain \
  -r "MLP_XN:1:$work/acoustic.bin" -r "WFST:2:$work/network.bin" -r "MLP_VAD:3:$work/vad.bin" \
  -p woxa_param_language_type=1 -p "woxa_param_result_separator= " \
  -p woxa_param_character_encoding=utf-8 \
  "$@" "$work/$utt.wav") || {
  echo "demo: FAILED (status $?); see $work/oxa.log" >&2
  exit 1
}
echo "$out"
# The words of the first readable text.
got=$(echo "$out" | grep -a -m1 '^\[readable #0\]' | grep -o '"w":"[^"]*"' | sed 's/"w":"\(.*\)"/\1/' |
  paste -sd' ')
if [ "$got" != "$(cat "$work/$utt.txt")" ]; then
  echo "demo: FAILED: recognised \"$got\", expected \"$(cat "$work/$utt.txt")\"" >&2
  exit 1
fi
echo "demo: recognised \"$got\""
echo "log: $work/oxa.log"
