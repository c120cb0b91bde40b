#!/usr/bin/env bash
# Installs what is missing, checks the layout of the C++ sources and runs
# the training tools' tests (style), then builds and runs every test five ways:
#   1. x86_64 with AddressSanitizer and UndefinedBehaviorSanitizer (all tests),
#      built with clang in the fuzz configuration (every object carries the
#      fuzzer's coverage counters), so the fuzz leg reuses its tree; then
#      installed, and the engine's consumer project (consumer/) built against
#      the prefix and run,
#   2. x86_64 with ThreadSanitizer (the tests of threaded code, label "threads"),
#   3. AArch64 cross build, tests run under qemu-aarch64 (the real NEON path),
#      then installed and the engine's consumer project built against the
#      prefix and run; then the ROS 2 interface package (ros2/) cross-built,
#      its tests run, and a consumer project built against its installed
#      prefix and run,
#   4. ros2: the ROS 2 interface package (ros2/, its own build tree
#      build/ros2-asan, apart from the README's build/ros2) on x86_64 with
#      AddressSanitizer and UndefinedBehaviorSanitizer, assertions on; then
#      installed, and a consumer project built against the prefix and run,
#   5. fuzz: the libFuzzer binaries of the asan leg's tree (built there, or
#      here when the leg runs alone), each run a fixed number of times over
#      its seed corpus.
# Fails when any leg fails. Usage: scripts/test.sh [style|asan|tsan|aarch64|ros2|fuzz ...]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh || exit 1

jobs=${OXA_JOBS:-$(nproc)}
# Compiles are cached across clones: paths are taken relative to the clone's
# root, so a fresh clone of the same sources reuses earlier objects.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  : "${CCACHE_MAXSIZE:=25G}"; export CCACHE_MAXSIZE
  # Depend mode: a miss is compiled once, without a preprocessor run first to
  # hash the input; the next run finds it from the compiler's dependency list.
  export CCACHE_DEPEND=1
  # The tests' precompiled header (clang trees, see cmake/oxa.cmake): the
  # cache takes the checksum written beside it for the header, which records
  # the paths of its own build; its macros and time stamps are left to that
  # checksum.
  export CCACHE_PCH_EXTSUM=1
  CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros
  export CCACHE_SLOPPINESS
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The clang tree (asan and fuzz legs) links with lld where it is installed
# (setup.sh installs it): it links the tree's many test programs in far less
# time than the default linker.
lld=()
if command -v ld.lld >/dev/null 2>&1; then
  lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
fi
# The cross build links with gold (binutils' faster linker) where it is there.
gold=()
if command -v aarch64-linux-gnu-ld.gold >/dev/null 2>&1; then
  gold=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold)
fi
legs=("$@")
[ ${#legs[@]} -eq 0 ] && legs=(style asan tsan aarch64 ros2 fuzz)
failed=()

# The checks that build nothing: the C++ layout (.clang-format) and the
# tests of the training tools' pure functions (Debian's python3-pytest, so
# the system interpreter).
run_style() {
  local rc=0
  echo "=== style: layout of the C++ sources, tests of the training tools"
  scripts/check_format.sh || rc=1
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tools/am_train/tests || rc=1
  # Once more as on a machine without the training packages: torch cannot be
  # imported, and the tests that need it skip.
  echo "=== style: the training tools' tests without torch"
  /usr/bin/python3 -c 'import sys; sys.modules["torch"] = None; import pytest
sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", "tools/am_train/tests"]))' || rc=1
  return $rc
}

run_leg() {
  local leg=$1 dir=$root/build/$1
  [ "$leg" = style ] && { run_style; return; }
  # The fuzz leg builds and runs the fuzz targets of the asan leg's tree.
  [ "$leg" = fuzz ] && dir=$root/build/asan
  # The sanitized interface package: not the README's Release tree build/ros2,
  # whose install would otherwise carry instrumented libraries.
  [ "$leg" = ros2 ] && dir=$root/build/ros2-asan
  local cfg=(-G Ninja -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}")
  local target=all ctest_args=()
  # Build cost: the sanitizer legs keep line tables only (-g1: stack traces
  # with file and line) and compile the tests' own code without optimisation
  # (-O0); the engine's modules keep -O1. The asan and aarch64 trees compile
  # each module's sources in groups (OXA_UNITY_BUILD, cmake/oxa.cmake); the
  # tsan tree compiles each source alone, as every other build does. The
  # asan and fuzz legs share one clang tree (clang compiles it faster): the
  # libFuzzer configuration with the tests. There the tests' own code keeps
  # AddressSanitizer but carries neither the undefined-behaviour checks, the
  # fuzzer's coverage counters nor debug information (a report names a
  # test's functions; the engine's code, which the tests drive, keeps all
  # three, with file and line); benchmarks are only compiled, without
  # optimisation or instrumentation (they are run from a Release build, see
  # the README).
  local san_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1")
  local asan_cfg=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOXA_LIBFUZZER=ON
                  -DOXA_SANITIZE=address,undefined "${san_flags[@]}" -DOXA_UNITY_BUILD=ON
                  "-DOXA_TEST_COMPILE_OPTIONS=-O0 -g0 -fno-sanitize=undefined -fno-sanitize=fuzzer-no-link"
                  "-DOXA_BENCH_COMPILE_OPTIONS=-O0 -g0 -fno-sanitize=all" "${lld[@]}")
  case $leg in
    asan) cfg+=("${asan_cfg[@]}") ;;
    # gcc: clang links its ThreadSanitizer runtime statically, with its own
    # operator new, which the allocation-counting tests replace.
    tsan) cfg+=(-DOXA_SANITIZE=thread -DOXA_BUILD_BENCH=OFF -DOXA_BUILD_FUZZ=OFF "${san_flags[@]}"
                -DOXA_TEST_COMPILE_OPTIONS=-O0)
          target=thread_tests; ctest_args=(-L threads) ;;
    # What runs under qemu: the engine optimised as shipped, without debug
    # info; the tests' own code without optimisation (compiled quicker; the
    # engine's code, which the tests drive, is where they spend their time).
    aarch64) cfg+=(-DCMAKE_TOOLCHAIN_FILE=$root/cmake/aarch64-linux-gnu.cmake -DOXA_BUILD_BENCH=OFF
                   -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
                   -DOXA_TEST_COMPILE_OPTIONS=-O0 -DOXA_UNITY_BUILD=ON "${gold[@]}") ;;
    # The interface package builds its own project; its generated C code keeps
    # its assertions (the tests check them).
    ros2) cfg=(-G Ninja -S "$root/ros2" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
               -DROS2_SANITIZE=address,undefined
               -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1") ;;
    fuzz) cfg+=("${asan_cfg[@]}"); target=fuzz_targets ;;
    *) echo "unknown leg $leg"; return 1 ;;
  esac
  echo "=== $leg: configure and build"
  # A tree configured earlier with another compiler is configured afresh.
  if [ -f "$dir/CMakeCache.txt" ]; then
    local want=other had=other
    [[ " ${cfg[*]} " == *" -DCMAKE_CXX_COMPILER=clang++ "* ]] && want=clang
    grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$dir/CMakeCache.txt" && had=clang
    [ "$want" = "$had" ] || rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake "${cfg[@]}" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" --target "$target" -j "$jobs" >"$dir.build.log" 2>&1 \
    || { grep -E -B2 -A12 'error|FAILED' "$dir.build.log" | head -150; return 1; }
  echo "=== $leg: test"
  [ "$leg" = fuzz ] && { run_fuzz_targets "$dir"; return; }
  local env_prefix=()
  # TSan needs a fixed address layout on kernels with high mmap randomisation.
  [ "$leg" = tsan ] && env_prefix=(setarch "$(uname -m)" -R)
  # Under qemu the soak tests run fewer rounds and leave out what measures the emulator.
  [ "$leg" = aarch64 ] && env_prefix=(env OXA_EMULATED=1)
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     TSAN_OPTIONS=halt_on_error=1 \
     "${env_prefix[@]}" ctest --output-on-failure --timeout 900 -j "$jobs" "${ctest_args[@]}") || return 1
  local asan=-fsanitize=address,undefined
  if [ "$leg" = asan ]; then
    run_consumer "$dir" "$root/consumer" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=$asan \
      -DCMAKE_EXE_LINKER_FLAGS=$asan || return 1
  fi
  if [ "$leg" = aarch64 ]; then
    run_consumer "$dir" "$root/consumer" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
      || return 1
    run_ros2_aarch64 || return 1
  fi
  if [ "$leg" = ros2 ]; then
    run_consumer "$dir" "$root/ros2/consumer" -DCMAKE_C_FLAGS=$asan -DCMAKE_CXX_FLAGS=$asan \
      -DCMAKE_EXE_LINKER_FLAGS=$asan || return 1
  fi
  return 0
}

# Installs a build tree DIR (the engine's or an interface package's) under
# DIR-install (no rebuild) and builds the consumer project SOURCE (consumer/
# or ros2/consumer) against that prefix, through find_package (and the
# engine's pkg-config file) only, in DIR-consumer; its ctest runs the programs
# (under qemu when cross-built). The engine is installed elsewhere first and
# its tree moved to DIR-install, so the consumer checks that an installed
# tree can be moved (neither its CMake package nor w_oxa.pc names the place
# it was installed to). Usage: run_consumer DIR SOURCE [cmake arguments...]
run_consumer() {
  local tree=$1 source=$2; shift 2
  local prefix=$tree-install consumer=$tree-consumer installed=$tree-install
  [ "$source" = "$root/consumer" ] && installed=$tree-install-moved-away
  echo "=== $(basename "$tree"): install, then a consumer built through find_package"
  rm -rf "$prefix" "$installed" "$consumer"
  cmake --install "$tree" --prefix "$installed" >"$tree.install.log" 2>&1 \
    || { cat "$tree.install.log"; return 1; }
  if [ "$installed" != "$prefix" ]; then
    echo "=== $(basename "$tree"): the installed tree moved to $(basename "$prefix")"
    mv "$installed" "$prefix" || return 1
  fi
  PKG_CONFIG_PATH=$prefix/lib/pkgconfig cmake -G Ninja -S "$source" -B "$consumer" \
    -DCMAKE_PREFIX_PATH="$prefix" "${launcher[@]}" "$@" >"$consumer.configure.log" 2>&1 || { cat "$consumer.configure.log"; return 1; }
  cmake --build "$consumer" >"$consumer.build.log" 2>&1 || { cat "$consumer.build.log"; return 1; }
  (cd "$consumer" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure)
}

# The interface package cross-built against Debian's :arm64 rosidl runtime
# packages (installed by scripts/setup.sh beside the host generators); its
# tests run under qemu-aarch64.
run_ros2_aarch64() {
  local dir=$root/build/ros2-aarch64
  echo "=== aarch64: interface package: configure and build"
  cmake -G Ninja -S "$root/ros2" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DROS2_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2" \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 \
    || { grep -E -B2 -A12 'error|FAILED' "$dir.build.log" | head -150; return 1; }
  echo "=== aarch64: interface package: test"
  (cd "$dir" && ctest --output-on-failure --timeout 900 -j "$jobs") || return 1
  run_consumer "$dir" "$root/ros2/consumer" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
}

# One libFuzzer binary: a fixed number of runs with a fixed seed over its seed
# corpus; new inputs go to a scratch directory, never into the sources.
fuzz_one() {
  local bin=$1 name work
  name=$(basename "$bin")
  work=$FUZZ_OUT/$name
  mkdir -p "$work/new"
  local corpus=()
  [ -d "$FUZZ_CORPUS/$name" ] && corpus=("$FUZZ_CORPUS/$name")
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$bin" -runs="$FUZZ_RUNS" \
       -seed=1 -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$work/" "$work/new" "${corpus[@]}" \
       >"$work/log" 2>&1; then
    echo "$name: $(grep -a 'DONE' "$work/log" | sed 's/.*DONE *//')"
  else
    echo "$name: FAILED (log and input in $work)"
    tail -n 40 "$work/log"
    return 1
  fi
}

run_fuzz_targets() {
  export FUZZ_OUT=$1/fuzz-run FUZZ_CORPUS=$root/fuzz/corpus FUZZ_RUNS=${OXA_FUZZ_RUNS:-2000}
  export -f fuzz_one
  rm -rf "$FUZZ_OUT"
  find "$1/fuzz" -name '*_fuzz' -type f -perm -u+x | sort \
    | xargs -r -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}
}

for leg in "${legs[@]}"; do
  mkdir -p build
  if ! run_leg "$leg"; then failed+=("$leg"); fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED legs: ${failed[*]}"
  exit 1
fi
echo "all legs passed: ${legs[*]}"
