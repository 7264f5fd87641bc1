#!/usr/bin/env bash
# Formats every tracked .cpp and .h file with the pinned clang-format, or with --check lists the
# files it would change and fails (what CI runs: ctest -L lint).
# Usage: scripts/format.sh [--check]
#
# The version is pinned: another clang-format lays out some code differently, and the check
# would then fail on code that `make format` wrote. Set CLANG_FORMAT to try another one.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" > /dev/null; then
  echo "$clang_format is missing: scripts/setup.sh installs it" >&2
  exit 2
fi
if ! git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  echo "$(pwd) is not a git checkout: the tracked files to format are listed by git" >&2
  exit 2
fi

if [[ "${1:-}" == "--check" ]]; then
  if ! git ls-files -z '*.cpp' '*.h' | xargs -0 "$clang_format" --dry-run --Werror; then
    echo "Formatting differs from $clang_format in the files above: run make format" >&2
    exit 1
  fi
else
  git ls-files -z '*.cpp' '*.h' | xargs -0 "$clang_format" -i
fi
