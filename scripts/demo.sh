#!/usr/bin/env bash
# Speaks a command sentence with an espeak-ng voice that the bundled English
# model never heard in training and recognises it with that model and the
# demo command grammar (models/en/commands.fsa) through scripts/recognize.sh,
# which installs what is missing and builds on its first call.
#
#   scripts/demo.sh ["SENTENCE"]
#
# SENTENCE: what to say (default "turn on the kitchen light"; the grammar's
# sentences are those of models/en/commands.fsa). Prints recognize.sh's
# output, whose last line is the recognised sentence (empty when nothing
# matched), and says on standard error whether it is the sentence spoken.
# Exit status as recognize.sh: 0 recognised or nothing matched, 1 an engine
# error or no place to work, 2 a bad command line. OXA_BUILD_DIR and
# OXA_WORK_DIR as for recognize.sh: the spoken sentence and the output go to
# demo/ in OXA_WORK_DIR (default: the build tree).
set -euo pipefail
if [ $# -gt 1 ]; then
  echo "usage: scripts/demo.sh [\"SENTENCE\"]" >&2
  exit 2
fi
sentence=${1:-turn on the kitchen light}
for v in OXA_BUILD_DIR OXA_WORK_DIR; do
  if [ -n "${!v:-}" ] && [[ ${!v} != /* ]]; then export "$v=$PWD/${!v}"; fi
done
if [[ $0 == */* ]]; then cd "${0%/*}/.."; else cd ..; fi
command -v espeak-ng sox >/dev/null || scripts/setup.sh >/dev/null
work=${OXA_WORK_DIR:-${OXA_BUILD_DIR:-build/release}}
work=${work#"$PWD/"}/demo
rm -rf "$work" 2>/dev/null || true
if ! mkdir -p "$work" 2>/dev/null || [ ! -w "$work" ]; then
  echo "demo: cannot write in $work, where the spoken sentence goes: make it writable," \
    "or name another directory with OXA_WORK_DIR" >&2
  exit 1
fi

# The spoken input: 16 kHz, mono, 16-bit.
espeak-ng -v en-gb-x-rp -s 150 -w "$work/tts.wav" "$sentence"
sox -q "$work/tts.wav" -r 16000 -c 1 -b 16 -e signed-integer "$work/speech.wav"
echo "input: \"$sentence\" spoken by espeak-ng en-gb-x-rp: ${work#"$PWD/"}/speech.wav"

status=0
scripts/recognize.sh models/en/commands.fsa "$work/speech.wav" >"$work/out.txt" \
  2>"$work/err.txt" || status=$?
cat "$work/out.txt"
cat "$work/err.txt" >&2
[ $status -eq 0 ] || exit $status
result=$(tail -n 1 "$work/out.txt")
if [ "$result" = "$sentence" ]; then
  echo "demo: recognised the sentence" >&2
elif [ -z "$result" ]; then
  echo "demo: nothing matched \"$sentence\" (is it a sentence of models/en/commands.fsa?)" >&2
else
  echo "demo: recognised \"$result\" for \"$sentence\"" >&2
fi
