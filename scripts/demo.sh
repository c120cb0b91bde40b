#!/usr/bin/env bash
# Installs what is missing, builds the library and the example application,
# speaks a command sentence with an espeak-ng voice that the bundled English
# model never heard in training, and recognises it with that model and the
# demo command grammar (models/en/commands.fsa) through oxa_demo
# (scripts/recognize.sh), printing the readable result.
#
#   scripts/demo.sh ["SENTENCE"]
#
# SENTENCE: a sentence of the demo grammar (default "turn on the kitchen light").
set -euo pipefail
cd "$(dirname "$0")/.."
sentence=${1:-turn on the kitchen light}
scripts/setup.sh
work=build/demo
rm -rf "$work"
mkdir -p "$work"

# The spoken input: 16 kHz, mono, 16-bit.
espeak-ng -v en-gb-x-rp -s 150 -w "$work/tts.wav" "$sentence"
sox -q "$work/tts.wav" -r 16000 -c 1 -b 16 -e signed-integer "$work/speech.wav"
echo "input: \"$sentence\" spoken by espeak-ng en-gb-x-rp: $work/speech.wav"

out=$(scripts/recognize.sh models/en/commands.fsa "$work/speech.wav")
echo "$out"
result=$(echo "$out" | tail -n 1)
echo "recognised: \"$result\""
[ "$result" = "$sentence" ] && echo "demo: recognised the sentence" || {
  echo "demo: recognised \"$result\" for \"$sentence\"" >&2
  exit 1
}
