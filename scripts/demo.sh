#!/usr/bin/env bash
# Installs what is missing, builds the library and the example application,
# and runs the example on the bundled inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -G Ninja -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DOXA_BUILD_TESTS=OFF -DOXA_BUILD_BENCH=OFF -DOXA_BUILD_FUZZ=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target oxa_demo >/dev/null
build/release/tools/oxa_demo/oxa_demo "$@"
