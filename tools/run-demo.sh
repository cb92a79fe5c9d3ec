#!/usr/bin/env bash
# Builds zav and runs the bundled example scene in its window; without a
# display it runs it headless for 90 frames and saves the last one as scene.png.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target zav -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/src/host/zav examples/scene
fi
echo "(no display: running headless; the last frame goes to scene.png)"
exec ./build/src/host/zav --headless --config examples/scene/headless.ini --screenshot scene.png \
  examples/scene
