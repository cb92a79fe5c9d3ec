#!/usr/bin/env bash
# Builds the fuzz targets (file formats and images, the compiler, translated code against
# the interpreter) with clang in build-fuzz/ and runs each for SECONDS
# (default 30), starting from the seed files in seeds/. Any sanitizer report
# stops the run with a failure (the targets are built not to recover from
# undefined behaviour either); the input that caused it is left in
# build-fuzz/artifacts/.
# Usage: tests/fuzz/run.sh [SECONDS]
set -euo pipefail
secs=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
  echo "fuzz: clang++ is not installed; skipping the fuzz targets"
  exit 0
fi
build=$root/build-fuzz
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 --target archive_fuzz expand_fuzz regex_fuzz compiler_front_fuzz jit_fuzz \
  wave_fuzz ogg_fuzz smf_fuzz bmp_fuzz jpeg_fuzz png_fuzz model_fuzz

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/lsan.supp
mkdir -p "$build/artifacts"
for target in archive_fuzz expand_fuzz regex_fuzz compiler_front_fuzz jit_fuzz wave_fuzz ogg_fuzz smf_fuzz \
  bmp_fuzz jpeg_fuzz png_fuzz model_fuzz; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "fuzz: $target for ${secs}s"
  "$build/$target" -max_total_time="$secs" -max_len=8192 -timeout=10 \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$corpus" "$here/seeds/$target"
done
