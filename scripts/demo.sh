#!/usr/bin/env bash
# Speaks a command sentence with an espeak-ng voice that the bundled English
# model never heard in training and recognises it with that model and the
# demo command grammar (models/en/commands.fsa) through scripts/recognize.sh,
# which installs what is missing and builds on its first call (its progress
# shown as it goes).
#
#   scripts/demo.sh [--] ["SENTENCE"]
#   scripts/demo.sh --help
#
# SENTENCE: what to say (default "turn on the kitchen light"; the grammar's
# sentences are those of models/en/commands.fsa); one starting with "-" is
# spoken too, except --help and -h, which print this text, and "--", which
# ends the options (the sentence after it is spoken, whatever it is). Prints
# recognize.sh's output, whose last line is the recognised sentence (empty
# when nothing matched), and says on standard error whether it is the
# sentence spoken. Exit status as recognize.sh: 0 recognised or nothing
# matched, 1 an engine error or no place to work (a full work file system
# named as such), 2 a bad command line. OXA_BUILD_DIR and
# OXA_WORK_DIR as for recognize.sh: each run works in a directory of its own
# under demo/ in OXA_WORK_DIR (default: the build tree), removed at its end,
# and leaves the spoken sentence as demo/speech.wav; runs at the same time do
# not mix. Paths in messages are relative to the current directory when
# inside it, else absolute.
set -euo pipefail
# The last command of a pipeline runs in this shell (its exit is this shell's).
shopt -s lastpipe
options=1
if [ "${1:-}" = -- ]; then
  options=
  shift
fi
if [ $# -gt 1 ]; then
  echo "usage: scripts/demo.sh [--] [\"SENTENCE\"]" >&2
  exit 2
fi
# --help: the comment above, which says what the argument is and does.
if [ -n "$options" ] && { [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; }; then
  echo "usage: scripts/demo.sh [--] [\"SENTENCE\"]"
  echo
  sed -n '2,/^set -euo/s/^# \{0,1\}//p' "$0"
  exit 0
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
# How much room is left for this user on the file system of $demo (or of
# the nearest directory above that exists), in KiB; whether it is full: a
# tool's messages ($1) say a write failed for want of room, or less than
# 1 MiB is left.
full=
fs_full() {
  local d=$demo
  while [ ! -d "$d" ] && [ "$d" != / ]; do d=$(dirname "$d"); done
  full=$(stat -f -c '%a %S' "$d" 2>/dev/null | awk '{ print int($1 * $2 / 1024) }')
  case ${1:-} in *"No space left"* | *"Disk quota"*) return 0 ;; esac
  [ -n "$full" ] && [ "$full" -lt 1024 ]
}
full_said=
cannot_write() {
  if fs_full "${1:-}"; then
    echo "demo: cannot write in $(shown "$demo"), where the spoken sentence goes: its file system" \
      "is full (${full:-0} KiB free): make room there, or name another directory with OXA_WORK_DIR" >&2
    full_said=1
  else
    echo "demo: cannot write in $(shown "$demo"), where the spoken sentence goes: make it writable," \
      "or name another directory with OXA_WORK_DIR" >&2
  fi
  exit 1
}
work=
if ! msg=$(mkdir -p "$demo" 2>&1) || [ ! -w "$demo" ] ||
  ! msg=$(mktemp -d "$demo/run.XXXXXX" 2>&1); then
  cannot_write "${msg:-}"
fi
work=$msg
# A run that fails on a full work file system says so, whatever failed
# (unless recognize.sh or this script said it already).
finish() {
  local status=$?
  if [ $status -ne 0 ] && [ -z "$full_said" ] && fs_full; then
    echo "demo: the file system of $(shown "$demo") is full (${full:-0} KiB free), where the spoken" \
      "sentence goes: make room there, or name another directory with OXA_WORK_DIR" >&2
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

# The spoken input: 16 kHz, mono, 16-bit. The sentence comes after "--", so
# one starting with "-" is spoken, not read as an option.
# A failed write (sox may end with 0 after one, espeak-ng leave an empty
# file) gives the one message; the tools' messages are kept in memory, as a
# file for them could be on the full disk.
write_failed() {
  grep -qiE 'cannot write|error writing|write (error|fail)|no space|too large|read-only|quota' \
    <<<"$1"
}
failed=0
msg=$(espeak-ng -v en-gb-x-rp -s 150 -w "$work/tts.wav" -- "$sentence" 2>&1) || failed=1
! write_failed "$msg" || cannot_write "$msg"
[ -z "$msg" ] || echo "$msg" >&2
[ $failed -eq 0 ] || exit 1
[ -s "$work/tts.wav" ] || cannot_write
msg=$(sox -q "$work/tts.wav" -r 16000 -c 1 -b 16 -e signed-integer "$work/speech.wav" 2>&1) ||
  failed=1
! write_failed "$msg" || cannot_write "$msg"
[ -z "$msg" ] || echo "$msg" >&2
[ $failed -eq 0 ] || exit 1
# The whole of it: as many samples as sox reads back as tts.wav holds.
[ "$(soxi -s "$work/speech.wav" 2>/dev/null)" = \
  "$(sox "$work/tts.wav" -r 16000 -t raw -b 16 -e signed-integer -c 1 - | wc -c | awk '{ print $1 / 2 }')" ] ||
  cannot_write
# demo/speech.wav: the sentence of the last run, replaced whole (a link in
# its place is replaced, not followed).
msg=$({ cp "$work/speech.wav" "$work/speech.next" && mv -fT "$work/speech.next" "$demo/speech.wav"; } \
  2>&1) || cannot_write "$msg"
echo "input: \"$sentence\" spoken by espeak-ng en-gb-x-rp: $(shown "$demo/speech.wav")"

# recognize.sh's output, then its messages naming demo/speech.wav; the
# progress of its first build is passed on as it comes. Both are kept in
# memory (a file for them could be on the full disk), each line tagged on
# its way.
speech=$(shown "$demo/speech.wav")
tagged=$({ "$top/scripts/recognize.sh" "$top/models/en/commands.fsa" "$work/speech.wav" 2>&1 1>&3 3>&- |
  while IFS= read -r line; do
    line=${line//"$work/speech.wav"/"$speech"}
    if [[ $line == "recognize: building"* ]]; then echo "$line" >&2; else echo "2$line"; fi
  done
  echo "s${PIPESTATUS[0]}"; } 3> >(sed -u 's/^/1/'))
out=() errs=() status=1
while IFS= read -r line; do
  case $line in
    1*) out+=("${line:1}") ;;
    2*) errs+=("${line:1}") ;;
    s*) status=${line:1} ;;
  esac
done <<<"$tagged"
[ ${#out[@]} -eq 0 ] || printf '%s\n' "${out[@]}"
[ ${#errs[@]} -eq 0 ] || printf '%s\n' "${errs[@]}" >&2
# recognize.sh said it when its work file system was full.
if [[ " ${errs[*]} " == *" is full ("* ]]; then full_said=1; fi
[ "$status" -eq 0 ] || exit "$status"
result=${out[-1]:-}
if [ "$result" = "$sentence" ]; then
  echo "demo: recognised the sentence" >&2
elif [ -z "$result" ]; then
  echo "demo: nothing matched \"$sentence\" (is it a sentence of models/en/commands.fsa?)" >&2
else
  echo "demo: recognised \"$result\" for \"$sentence\"" >&2
fi
