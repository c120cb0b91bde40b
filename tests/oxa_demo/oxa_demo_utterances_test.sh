#!/bin/sh
# oxa_demo --utterances without voice activity: the audio is one utterance,
# and it gets one line, its sentence or an empty line when nothing matched
# (with "utterance 1: nothing matched" on standard error), as each utterance
# gets with voice activity. The tone-word set is written by its own writer.
# Usage: oxa_demo_utterances_test.sh OXA_DEMO TONE_WORDS
set -u
demo=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
"$2" "$dir/set" >/dev/null || exit 1
head -c 96000 /dev/zero >"$dir/set/quiet.raw"  # 3 s of silence: no word
fail=0
# AUDIO, the one sentence line it should get (every line of standard output
# but the resources added and the texts), and how many "nothing matched"
# lines standard error should hold.
check() {
  (cd "$dir/set" && timeout 120 "$demo" -w . -r MLP_XN:1:acoustic.bin -r WFST:2:network.bin \
    --utterances "$1") >"$dir/out" 2>"$dir/err"
  rc=$?
  grep -v -e '^added ' -e '^\[' "$dir/out" >"$dir/lines"
  printf '%s\n' "$2" >"$dir/want"
  if [ $rc -ne 0 ] || ! cmp -s "$dir/lines" "$dir/want" ||
     [ "$(grep -c 'nothing matched' "$dir/err")" != "$3" ]; then
    echo "oxa_demo --utterances $1: exit status $rc, sentence lines:"
    cat "$dir/lines"
    echo "wanted:"
    cat "$dir/want"
    echo "standard error:"
    cat "$dir/err"
    fail=1
  fi
}
check quiet.raw "" 1
check utt1.wav "$(cat "$dir/set/utt1.txt")" 0
grep -q 'oxa_demo: utterance 1: nothing matched' "$dir/err" && fail=1
[ $fail -eq 0 ] && echo "oxa_demo --utterances: one line for the one utterance"
exit $fail
