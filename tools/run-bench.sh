#!/usr/bin/env bash
# Builds the benchmarks and runs one of them:
#   ./tools/run-bench.sh vm|files|graphics|display|effects|lib|compiler|audio|media
#   ./tools/run-bench.sh peers [--runs N] [--only fib,sieve,...,big] [--engine both|jit|interp]
# `peers` runs five programs as whole processes on zav (translated, and the
# interpreter alone), Lua 5.4 and LuaJIT, then a generated 15,000-line
# program on zav against `tcc -c` of the same file.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
which="${1:-vm}"
case "$which" in
  peers)
    shift
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target zav -j "$(nproc)"
    exec python3 bench/peers/peers.py build/src/host/zav "$@" ;;
  graphics) target=gfx_bench ;;
  display) target=scene_bench which=graphics ;;
  effects) target=effects_bench which=graphics ;;
  vm|files|lib|compiler|audio|media) target="${which}_bench" ;;
  *) echo "usage: $0 vm|files|graphics|display|effects|lib|compiler|audio|media|peers" >&2; exit 2 ;;
esac
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target "$target" -j "$(nproc)"
exec "./build/bench/${which}/${target}"
