#!/usr/bin/env bash
# Runs every benchmark suite in bench/suites/ in name order. Each suite fetches what it needs
# into bench/corpus/ (not committed), runs ours and a peer on the same inputs in one run, and
# prints its own table of ratios; real_documents.sh also counts what each tool does with
# documents from real producers, and prints every failure.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
suites=(bench/suites/*.sh)
if [ ${#suites[@]} -eq 0 ]; then
  echo "no benchmark suites yet"
  exit 0
fi
for suite in "${suites[@]}"; do
  echo "== $(basename "$suite" .sh)"
  bash "$suite"
done
