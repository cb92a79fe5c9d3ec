#!/usr/bin/env bash
# The ARM64 build: cross-compiled on this machine (cmake/aarch64-linux-gnu.cmake),
# its test programs run under qemu-user, and its Debian package made.
#   ./tools/test-arm64.sh            build, test, package (build-arm64/)
# The suites that need no window and no network transfer run, with the few
# cases emulation cannot serve left out below, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh --arm64

dir=build-arm64
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAV_WERROR=ON -DZAV_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null

# Each suite with, after a space, its gtest filter under emulation where it
# does not run whole (-A:B leaves A and B out).
suites=(
  "base/base_tests"
  "vm/vm_tests"
  # Every built-in with every wild pointer: thousands of faults, each a slow
  # signal under emulation (the fault paths are in vm_tests and the next case).
  "vm/runtime_tests -BuiltinWildPointers.GiveTheFailureValueOrTheMemoryErrorAndNeverFault"
  "compiler/compiler_tests"
  "compiler/compiler_backend_tests"
  "files/files_tests"
  # exec and shell start an ARM64 helper, which this machine runs only under
  # the emulator.
  "lib/lib_tests -ShellBuiltinsTest.ExecStartsTheProgramWithItsArguments:ShellBuiltinsTest.ShellRunsProgramsAndRefusesWhatItCannotDo"
  "graphics/graphics_tests"
  "graphics/effect_tests"
  "render3d/render3d_tests"
  # The reference decoder (oggdec) is this machine's, whose libvorbis rounds
  # a few samples apart from the arm64 one by 1.
  "audio/audio_tests -Ogg.DecodesWhatOggdecDecodesAndSeeks"
  "audio/music_tests"
  "media/media_tests"
  "platform/platform_audio_tests"
  "input/input_tests"
  # The recording's clock starts before the script is compiled, which takes
  # longer than its first press under emulation.
  "input/input_replay_tests -ReplayTest.ARecordingDrivesTheGameTheSameWayTwice"
  "host/host_tests"
  "host/host_startup_tests"
  # The example scene's sky is a JPEG, decoded with the floating-point DCT,
  # which libjpeg-turbo computes with SSE2 on x86-64 and in C on ARM64: a
  # few pixels of the sky differ by one or two levels.
  "host/host_golden_tests -GoldenTest.TheExampleScene"
  # The title screen against its golden image, and a game replayed on the
  # fixed clock, translated and interpreted; the other played games press
  # keys for fractions of a second, which an emulated game misses.
  "game/game_tests GameTest.TheTitleScreen:GameTest.AFixedClockReplayGivesTheSameFilesAtAnySpeed"
)
targets=(zav zav-pack zav_window example_game zav_changelog jit_fuzz_a64)  # and what the package holds
for s in "${suites[@]}"; do targets+=("$(basename "${s%% *}")"); done
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

passed=0 failed=0
for entry in "${suites[@]}"; do
  suite=${entry%% *}
  filter="*"
  [ "$entry" != "$suite" ] && filter="${entry#* }"
  echo "== $suite (qemu-aarch64)"
  if (cd "$dir/tests/$(dirname "$suite")" &&
      qemu-aarch64 "./$(basename "$suite")" --gtest_brief=1 --gtest_filter="$filter"); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
# Kernels with larger pages (the Raspberry Pi 5's and Apple machines' 16 KiB,
# some servers' 64 KiB): the script address space and the translator's
# regions under each page size the emulator reports (the thousands of random
# programs of the engine comparison, which no page size changes, run once above).
for pages in 16384 65536; do
  echo "== vm/vm_tests (qemu-aarch64, $pages-byte pages)"
  if (cd "$dir/tests/vm" && qemu-aarch64 -p "$pages" ./vm_tests --gtest_brief=1 \
        --gtest_filter=-JitDiff.RandomProgramsAgree); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
# The translator's fuzz target, from its seed inputs for a while: the cross
# compiler has no libFuzzer for ARM64, so a driver of our own mutates them.
echo "== jit_fuzz_a64 (qemu-aarch64)"
if (cd "$dir" && qemu-aarch64 tests/vm/jit_fuzz_a64 30 ../tests/fuzz/seeds/jit_fuzz/*); then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "the input is $dir/jit_fuzz-failure"
fi
# The example game replayed with the fixed clock (README "Input"): the ARM64
# build under the emulator must leave the same last frame and the same sound,
# byte for byte, as this machine's build (./tools/test.sh builds it in build/).
# The recording plays no JPEG, whose floating-point DCT differs by a level.
replay_game() {  # build folder, output folder, the command that runs zav
  local from=$1 out=$2
  shift 2
  rm -rf "$out"
  mkdir -p "$out/examples/game" "$out/include/zav"
  cp "$from"/examples/game/{*.c,game.cfg,data.bin} "$out/examples/game/"
  cp include/zav/zav.h "$out/include/zav/"
  { cat "$out/examples/game/game.cfg"; printf 'Pieces=O\n'; } >"$out/replay.cfg"
  "$@" --headless --fixed-clock --config "$out/replay.cfg" --replay tests/game/short_game.rec \
    --screenshot "$out/last.png" --audio-out "$out/sound.wav" "$out/examples/game" >"$out/log"
}
echo "== the example game replayed (qemu-aarch64 against x86-64)"
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_WERROR=ON "${launcher[@]}" >/dev/null
fi
cmake --build build -j "$(nproc)" --target zav example_game >/dev/null
if replay_game build "$dir/replay-x86-64" build/src/host/zav &&
   replay_game "$dir" "$dir/replay-arm64" qemu-aarch64 "$dir/src/host/zav" &&
   cmp "$dir/replay-x86-64/last.png" "$dir/replay-arm64/last.png" &&
   cmp "$dir/replay-x86-64/sound.wav" "$dir/replay-arm64/sound.wav"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "the runs are in $dir/replay-x86-64 and $dir/replay-arm64"
fi
# The package, named for its architecture.
(cd "$dir" && cpack >/dev/null && ls zav_*_arm64.deb)

echo "ARM64 test programs under emulation:"
echo "arm64: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
