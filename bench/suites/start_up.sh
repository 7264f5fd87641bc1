#!/usr/bin/env bash
# Start-up: `tarnwick-cli --version` against a program that does nothing, linked with the same
# link line (build/bench/do_nothing), run interleaved ROUNDS times each in one run. Prints the
# median wall time and page faults of each; a run of a small file pays this before any work.
# Goals: --version within 2 ms of the do-nothing program, and under 300 page faults.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
ROUNDS=${ROUNDS:-200}
cmake --build --preset dev --target tarnwick-cli start_up_bench do_nothing > /dev/null
cli=$root/build/tarnwick-cli
nothing=$root/build/bench/do_nothing

needed() { readelf -d "$1" | awk '/NEEDED/ { print $NF }' | sort; }
if [ "$(needed "$cli")" != "$(needed "$nothing")" ]; then
  echo "the do-nothing program loads other libraries than tarnwick-cli:" >&2
  diff <(needed "$cli") <(needed "$nothing") >&2 || true
  exit 1
fi

table=$("$root/build/bench/start_up_bench" "$ROUNDS" "$cli" --version -- "$nothing")
echo "$table"
read -r milliseconds < <(awk '$1 == "difference" { print $2 }' <<< "$table")
read -r cli_faults < <(awk -v p="$cli" '$1 == p { print $4 }' <<< "$table")
awk -v d="$milliseconds" -v f="$cli_faults" 'BEGIN {
  printf "goal: --version within 2 ms of a do-nothing program: %s (%+.2f ms)\n",
    (d <= 2 ? "met" : "NOT met"), d
  printf "goal: --version under 300 page faults: %s (%d)\n", (f < 300 ? "met" : "NOT met"), f
}'
