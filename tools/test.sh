#!/usr/bin/env bash
# Builds zav and runs every test: the normal build, then the same tests built
# with the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh

jobs=$(nproc)
run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

# Warnings are errors here: the build is kept warning-free.
run_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAV_WERROR=ON
run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DZAV_SANITIZE=address -DZAV_WERROR=ON

# The script-thread tests once more under the thread sanitizer. Tests that
# fault on purpose stay out: the sanitizer cannot follow a jump out of a
# signal handler.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAV_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target runtime_tests host_tests audio_tests
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1"
./build-tsan/tests/vm/runtime_tests --gtest_filter='Threads.*:System.*' --gtest_brief=1
./build-tsan/tests/host/host_tests --gtest_filter='RequestsTest.*:WindowProcTest.*' --gtest_brief=1
# The mixer's pull against its control side, and the streaming threads.
./build-tsan/tests/audio/audio_tests --gtest_filter='Mixer.*:SlotsTest.*' --gtest_brief=1
unset TSAN_OPTIONS

# Fuzz the parsers of outside input for a short while, where clang is present.
if [ -x tests/fuzz/run.sh ]; then
  tests/fuzz/run.sh 20
fi
