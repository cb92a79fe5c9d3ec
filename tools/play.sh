#!/usr/bin/env bash
# Installs what is missing, builds zav and the example game, and plays it in
# a window. Without a display it shows the title headless for two seconds and
# saves the picture as game.png.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target zav example_game -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/src/host/zav build/examples/game
fi
echo "(no display: showing the title headless; its picture goes to game.png)"
recording=$(mktemp)
trap 'rm -f "$recording"' EXIT
printf 'zav-input 1 us\n2000 keydown 41\n2100 keyup 41\n' >"$recording"
./build/src/host/zav --headless --replay "$recording" --screenshot game.png build/examples/game
