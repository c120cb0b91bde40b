#!/usr/bin/env bash
# Speaks a command sentence with an espeak-ng voice that the bundled English
# model never heard in training and recognises it with that model and the
# demo command grammar (models/en/commands.fsa) through scripts/recognize.sh,
# which installs what is missing and builds on its first call (its progress
# shown as it goes).
#
#   scripts/demo.sh ["SENTENCE"]
#
# SENTENCE: what to say (default "turn on the kitchen light"; the grammar's
# sentences are those of models/en/commands.fsa). Prints recognize.sh's
# output, whose last line is the recognised sentence (empty when nothing
# matched), and says on standard error whether it is the sentence spoken.
# Exit status as recognize.sh: 0 recognised or nothing matched, 1 an engine
# error or no place to work, 2 a bad command line. OXA_BUILD_DIR and
# OXA_WORK_DIR as for recognize.sh: each run works in a directory of its own
# under demo/ in OXA_WORK_DIR (default: the build tree), removed at its end,
# and leaves the spoken sentence as demo/speech.wav; runs at the same time do
# not mix. Paths in messages are relative to the current directory when
# inside it, else absolute.
set -euo pipefail
if [ $# -gt 1 ]; then
  echo "usage: scripts/demo.sh [\"SENTENCE\"]" >&2
  exit 2
fi
sentence=${1:-turn on the kitchen light}
here=$PWD
for v in OXA_BUILD_DIR OXA_WORK_DIR; do
  if [ -n "${!v:-}" ] && [[ ${!v} != /* ]]; then export "$v=$PWD/${!v}"; fi
done
if [[ $0 == */* ]]; then top=$(cd "${0%/*}/.." && pwd); else top=$(cd .. && pwd); fi
shown() { if [[ $1 == "$here"/* ]]; then echo "${1#"$here/"}"; else echo "$1"; fi; }
command -v espeak-ng sox >/dev/null || "$top/scripts/setup.sh" >/dev/null
demo=${OXA_WORK_DIR:-${OXA_BUILD_DIR:-$top/build/release}}/demo
cannot_write() {
  echo "demo: cannot write in $(shown "$demo"), where the spoken sentence goes: make it writable," \
    "or name another directory with OXA_WORK_DIR" >&2
  exit 1
}
work=
if ! mkdir -p "$demo" 2>/dev/null || [ ! -w "$demo" ] ||
  ! work=$(mktemp -d "$demo/run.XXXXXX" 2>/dev/null); then
  cannot_write
fi
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

# The spoken input: 16 kHz, mono, 16-bit. The sentence comes after "--", so
# one starting with "-" is spoken, not read as an option.
# A failed write (sox may end with 0 after one) gives the one message.
write_failed() {
  grep -qiE 'cannot write|error writing|write (error|fail)|no space|too large|read-only|quota' "$1"
}
failed=0
espeak-ng -v en-gb-x-rp -s 150 -w "$work/tts.wav" -- "$sentence" 2>"$work/espeak.err" || failed=1
! write_failed "$work/espeak.err" || cannot_write
cat "$work/espeak.err" >&2
[ $failed -eq 0 ] || exit 1
sox -q "$work/tts.wav" -r 16000 -c 1 -b 16 -e signed-integer "$work/speech.wav" \
  2>"$work/sox.err" || failed=1
! write_failed "$work/sox.err" || cannot_write
cat "$work/sox.err" >&2
[ $failed -eq 0 ] || exit 1
# demo/speech.wav: the sentence of the last run, replaced whole (a link in
# its place is replaced, not followed).
{ cp "$work/speech.wav" "$work/speech.next" && mv -fT "$work/speech.next" "$demo/speech.wav"; } \
  2>/dev/null || cannot_write
echo "input: \"$sentence\" spoken by espeak-ng en-gb-x-rp: $(shown "$demo/speech.wav")"

# recognize.sh's output, then its messages naming demo/speech.wav; the
# progress of its first build is passed on as it comes.
status=0
speech=$(shown "$demo/speech.wav")
"$top/scripts/recognize.sh" "$top/models/en/commands.fsa" "$work/speech.wav" 2>&1 \
  >"$work/out.txt" | while IFS= read -r line; do
  line=${line//"$work/speech.wav"/"$speech"}
  if [[ $line == "recognize: building"* ]]; then echo "$line" >&2; else echo "$line"; fi
done >"$work/err.txt" || status=$?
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
