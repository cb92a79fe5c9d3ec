#!/usr/bin/env bash
# Builds zav and runs every test: the normal build, then the same tests built
# with the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh

# Formatting first: it takes seconds and names the files to fix.
./tools/check-format.sh

jobs=$(nproc)
run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

# Warnings are errors here: the build is kept warning-free.
run_build build -DCMAKE_BUILD_TYPE=Release -DZAV_WERROR=ON
# The network exchanges move 16 MB each way here instead of 100.
export ZAV_NET_TEST_MB=16
run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DZAV_SANITIZE=address -DZAV_WERROR=ON
unset ZAV_NET_TEST_MB

# The tests where threads meet, once more under the thread sanitizer: the
# whole runtime (script threads, thd_* against one another and against
# stopping), the host's requests and window procedure, the real executable
# run headless and in a window, and the concurrency cases of the arena, the
# compiler and the decompressor. Tests that fault on purpose stay out: the
# sanitizer cannot follow a jump out of a signal handler and then reports
# every later call as made inside the handler (Dispatch.AFaultInAHandler*;
# the WildPointer and FaultGuard suites are why vm_tests runs one case only).
# The race tests run a few more rounds: a race shows in some interleavings.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAV_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" \
  --target runtime_tests host_tests host_e2e_tests host_startup_tests vm_tests compiler_tests files_tests \
  audio_tests music_tests media_tests net_tests
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1"
tsan() {
  local test=$1 filter=$2
  shift 2
  "./build-tsan/tests/$test" --gtest_filter="$filter" --gtest_brief=1 "$@"
}
tsan vm/runtime_tests '*-Dispatch.AFaultInAHandler*'
tsan vm/runtime_tests 'ThreadRace.*' --gtest_repeat=5
tsan host/host_tests '*'
# The reports of scripts that fault on purpose (ErrorPlace, the error
# screen) stay out for the same reason as the faulting cases above.
tsan host/host_e2e_tests '*-ErrorPlace.*:WindowTest.AnErrorTheDesktopCannotShowIsDrawnInTheWindow'
tsan host/host_startup_tests '*'
tsan vm/vm_tests 'Arena.ThreadsAllocateConcurrently'
tsan compiler/compiler_tests 'DriverTest.CompilationsOnTwoThreadsDoNotMix'
tsan files/files_tests 'Lzw.ThreadsDoNotShareADictionary'
# The mixer's pull against its control side, and the streaming threads.
tsan audio/audio_tests 'Mixer.*:SlotsTest.*'
# The players in the device's pull against their control side, and the
# media file's decoding thread.
tsan audio/music_tests 'MidiTest.*:CdTest.*'
tsan media/media_tests 'MediaTest.PauseNests*'
# The network thread against the scripts' side of the rings, with 8 MB
# exchanges (the sanitizer would make 100 MB minutes).
ZAV_NET_TEST_MB=8 tsan net/net_tests '*'
unset TSAN_OPTIONS

# Fuzz the parsers of outside input for a short while, where clang is present
# (ten seconds a target: thirteen targets now, and CI has an hour for everything).
if [ -x tests/fuzz/run.sh ]; then
  tests/fuzz/run.sh 10
fi

# The ARM64 build, cross-compiled, its tests under qemu-user and its package
# (README "ARM64").
./tools/test-arm64.sh
