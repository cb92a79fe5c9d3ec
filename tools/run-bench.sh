#!/usr/bin/env bash
# Builds the benchmarks and runs one of them: ./tools/run-bench.sh vm
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
which="${1:-vm}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target "${which}_bench" -j "$(nproc)"
exec "./build/bench/${which}/${which}_bench"
