#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format
# (with the repository's .clang-format) makes of it. To fix: run
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
