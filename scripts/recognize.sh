#!/usr/bin/env bash
# Recognises a 16 kHz mono 16-bit WAV file (or raw 16-bit PCM) against a
# command grammar with the bundled English model (models/en), through the
# example application oxa_demo, and prints the recognised sentence alone on
# its last line (an empty line when nothing was recognised).
#
#   scripts/recognize.sh GRAMMAR AUDIO
#
# GRAMMAR is a grammar text ("#FSA 1.0;", then net lines "FROM<TAB>TO<TAB>WORD"
# and a closing ";") whose words are in the pronunciation dictionary
# (CMUdict of pocketsphinx-en-us), in any case. The grammar compiler reads
# it with the English lexicon, which en_resources writes from the dictionary.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/recognize.sh GRAMMAR AUDIO" >&2
  exit 2
fi
grammar=$(realpath "$1")
audio=$(realpath "$2")
cd "$(dirname "$0")/.."
dict=/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict
scripts/setup.sh >/dev/null
if [ ! -f "$dict" ]; then
  echo "recognize: no pronunciation dictionary $dict (Debian package pocketsphinx-en-us)" >&2
  exit 1
fi
cmake -G Ninja -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DOXA_BUILD_TESTS=OFF -DOXA_BUILD_BENCH=OFF -DOXA_BUILD_FUZZ=OFF >/dev/null
# OXA_JOBS bounds the parallel compile jobs (default: one per core).
cmake --build build/release -j "${OXA_JOBS:-$(nproc)}" --target oxa_demo en_resources >/dev/null

work=build/recognize
mkdir -p "$work"
# The grammar's net lines in lower case, as the dictionary's words are;
# every word of them must be in the dictionary.
awk '/^[0-9]/ { $0 = tolower($0) } { print }' "$grammar" >"$work/grammar.txt"
missing=$(awk -F'\t+' 'NF == 3 && $1 ~ /^[ 0-9]/ { gsub(/[ \r;]+$/, "", $3); print $3 }' \
  "$work/grammar.txt" | grep -v -e '^-$' -e '^<' | sort -u | while read -r w; do
  grep -q -e "^$w " -e "^$w(" "$dict" || echo "$w"
done)
if [ -n "$missing" ]; then
  echo "recognize: not in the pronunciation dictionary: $(echo $missing)" >&2
  exit 1
fi
if [ ! -s "$work/lexicon.bin" ] || [ "$dict" -nt "$work/lexicon.bin" ]; then
  build/release/tools/en_resources/en_resources --dict "$dict" --lexicon "$work/lexicon.bin"
fi
cat >"$work/oxa.cfg" <<CFG
[oxa]
woxa_param_bVadOn = 0
wfea_param_cmn_type = 4
$(build/release/tools/en_resources/en_resources --decoder-settings)
[dec]
wdec_param_decoderNetType = fsa
$(build/release/tools/en_resources/en_resources --decoder-settings)
[fea]
wfea_param_cmn_type = 4
[mlp]
wmlp_param_mlp_inst_executor_type = 1
wmlp_is_need_add_pri = true
[log]
wlog_param_log_level = 1
CFG
raw=()
[ "$(head -c 4 "$audio" | tr -d '\0')" = RIFF ] || raw=(--raw)
# The engine's log lines go to $work/oxa_demo.err, shown when the run fails.
if ! out=$(build/release/tools/oxa_demo/oxa_demo -w "$work" -r MLP_XN:1:models/en/en-am.bin \
  -r WFST:2:"$work/lexicon.bin" -r FSA:3:"$work/grammar.txt":WFST:2 -f readable,htk \
  -p woxa_param_character_encoding=utf-8 "${raw[@]}" "$audio" 2>"$work/oxa_demo.err"); then
  echo "$out"
  cat "$work/oxa_demo.err" >&2
  exit 1
fi
echo "$out"
# The words between the sentence marks of the first result, without the
# grammar's optional pauses ("-").
echo "$out" | awk '/^\[htk #0\]/ { on = 1; next } on && /^<\/s>/ { exit } on && !/^<s>/ && !/^-$/ && NF { printf "%s%s", sep, $0; sep = " " } END { print "" }'
