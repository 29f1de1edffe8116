#!/usr/bin/env bash
# Fails when a tracked C++ file differs from .clang-format. The version is
# pinned: another clang-format major version formats some constructs
# differently, and the check must give the same answer on every machine.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null; then
  echo "check_format: $formatter not found (Debian: clang-format-14)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! "$formatter" --dry-run --Werror "${files[@]}"; then
  echo "check_format: run: git ls-files '*.cpp' '*.h' | xargs $formatter -i" >&2
  exit 1
fi
