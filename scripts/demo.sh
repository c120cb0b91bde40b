#!/usr/bin/env bash
# Installs what is missing, builds the library and the example application,
# makes the inputs (a spoken WAV file with espeak-ng and sox; the resources
# that the project's writers can make) and recognises the WAV file.
#
# Extra arguments go to oxa_demo (for example more -r TYPE:ID:PATH resources).
# The demo reports what the engine does with the input. While modules of the
# engine are still placeholders (README, "What does not work yet") the run
# ends with a clear "NOT BUILT YET" or "no resources" message; this script
# accepts exactly those outcomes as the expected state and fails on any other
# error.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -G Ninja -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DOXA_BUILD_TESTS=OFF -DOXA_BUILD_BENCH=OFF -DOXA_BUILD_FUZZ=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target oxa_demo >/dev/null

work=build/demo
rm -rf "$work"
mkdir -p "$work"
cat >"$work/oxa.cfg" <<'CFG'
[oxa]
woxa_param_bVadOn = 1
woxa_param_bPostProcOn = 1
[log]
wlog_param_log_level = 0
CFG

# The spoken input: 16 kHz, mono, 16-bit.
espeak-ng -v en -s 150 -w "$work/tts.wav" "turn on the light in the kitchen"
sox -q "$work/tts.wav" -r 16000 -c 1 -b 16 -e signed-integer "$work/speech.wav"
echo "input: $work/speech.wav ($(stat -c %s "$work/speech.wav") bytes)"

# Resources: none of the complete set (acoustic model and decoding network)
# can be written by the writers in tools/ yet; more can be passed as arguments.
set +e
build/release/tools/oxa_demo/oxa_demo -w "$work" -f readable,plain "$@" "$work/speech.wav"
status=$?
set -e
case $status in
  0) echo "demo: recognised" ;;
  3) echo "demo: expected state: the run reached an engine module that is not built yet" ;;
  4) echo "demo: expected state: the engine came up and went down; no resources to recognise with yet" ;;
  *) echo "demo: FAILED (status $status); see $work/oxa.log" >&2; exit 1 ;;
esac
echo "log: $work/oxa.log"
