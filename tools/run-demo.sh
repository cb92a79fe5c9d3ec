#!/usr/bin/env bash
# Builds zav and runs the bundled example game in its window; without a
# display it runs headless and prints the game's debug output.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target zav -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/src/host/zav examples/hello
fi
echo "(no display: running headless)"
exec ./build/src/host/zav --headless --log-stdout examples/hello
