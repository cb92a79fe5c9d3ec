#!/usr/bin/env bash
# Builds the benchmarks and runs one of them:
#   ./tools/run-bench.sh vm|files|graphics|display|effects|lib|compiler|audio
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
which="${1:-vm}"
case "$which" in
  graphics) target=gfx_bench ;;
  display) target=scene_bench which=graphics ;;
  effects) target=effects_bench which=graphics ;;
  vm|files|lib|compiler|audio) target="${which}_bench" ;;
  *) echo "usage: $0 vm|files|graphics|display|effects|lib|compiler|audio" >&2; exit 2 ;;
esac
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target "$target" -j "$(nproc)"
exec "./build/bench/${which}/${target}"
