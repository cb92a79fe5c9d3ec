#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format
# (with the repository's .clang-format) makes of it. To fix: run
#   tools/check-format.sh --fix
# include/zav/zav.h is left out: zav-header-gen writes it.
set -euo pipefail
cd "$(dirname "$0")/.."
files() { git ls-files -z '*.cpp' '*.h' ':!include/zav/zav.h'; }
if [ "${1:-}" = "--fix" ]; then
  files | xargs -0 clang-format -i
else
  files | xargs -0 clang-format --dry-run --Werror
fi
