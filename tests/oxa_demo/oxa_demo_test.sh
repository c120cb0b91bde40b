#!/bin/sh
# oxa_demo with a FIFO in place of WORKDIR/oxa.log, which nothing writes
# (the engine logs only to a regular file): the run ends with the engine's
# failure and its exit status 1, and does not wait for a writer.
# Usage: oxa_demo_test.sh OXA_DEMO
set -u
demo=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/oxa.log" || exit 1
# No voice activity: its settings file would be needed beside oxa.cfg.
printf '[oxa]\nwoxa_param_bVadOn = 0\n' >"$dir/oxa.cfg"
head -c 600 /dev/zero >"$dir/zeros.bin"  # no acoustic model: its add fails
head -c 3200 /dev/zero >"$dir/audio.raw"
timeout 60 "$demo" -w "$dir" -r "MLP_XN:1:$dir/zeros.bin" "$dir/audio.raw" >"$dir/out" 2>&1
rc=$?
if [ $rc -ne 1 ]; then
  echo "oxa_demo with a FIFO as oxa.log: exit status $rc, not 1 (124: it waited)"
  cat "$dir/out"
  exit 1
fi
if ! grep -q 'oxa_demo: wOxaResourceAdd MLP_XN:1 failed' "$dir/out"; then
  echo "oxa_demo with a FIFO as oxa.log: the failing call is not named"
  cat "$dir/out"
  exit 1
fi
echo "oxa_demo: a FIFO as oxa.log is passed over"
