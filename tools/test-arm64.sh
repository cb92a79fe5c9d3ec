#!/usr/bin/env bash
# The ARM64 build: cross-compiled on this machine (cmake/aarch64-linux-gnu.cmake),
# its test programs run under qemu-user, and its Debian package made.
#   ./tools/test-arm64.sh            build, test, package (build-arm64/)
# The suites run are the ones that need no window, no network transfer and
# no second process of ours (the README's "ARM64" section says why).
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

# Suite, then the cases left out under emulation (a gtest negative filter,
# empty for none).
suites=(
  "base/base_tests"
  "vm/vm_tests"
  "vm/runtime_tests"
  "compiler/compiler_tests"
  "compiler/compiler_backend_tests"
  "files/files_tests"
  "lib/lib_tests"
  "graphics/graphics_tests"
  "graphics/effect_tests"
  "graphics/render3d_tests"
  # The reference decoder (oggdec) is this machine's, whose libvorbis rounds
  # a few samples apart from the arm64 one by 1.
  "audio/audio_tests Ogg.DecodesWhatOggdecDecodesAndSeeks"
  "audio/music_tests"
  "input/input_tests"
  # The recording's clock starts before the script is compiled, which takes
  # longer than its first press under emulation.
  "input/input_replay_tests ReplayTest.ARecordingDrivesTheGameTheSameWayTwice"
  "host/host_tests"
  "host/host_startup_tests"
  "host/host_golden_tests"
  "game/game_tests"
)
targets=(zav zav-pack zav_window example_game)  # and what the package holds
for s in "${suites[@]}"; do targets+=("$(basename "${s%% *}")"); done
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

passed=0 failed=0
for entry in "${suites[@]}"; do
  suite=${entry%% *}
  filter="*"
  [ "$entry" != "$suite" ] && filter="*-${entry#* }"
  echo "== $suite (qemu-aarch64)"
  if (cd "$dir/tests/$(dirname "$suite")" &&
      qemu-aarch64 "./$(basename "$suite")" --gtest_brief=1 --gtest_filter="$filter"); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
# The package, named for its architecture.
(cd "$dir" && cpack >/dev/null && ls zav_*_arm64.deb)

echo "ARM64 test programs under emulation:"
echo "arm64: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
