#!/usr/bin/env bash
# The page at the scale of a real archive. First the queue's reducer and card in jsdom (1,000
# rows, 2,000 progress events, each re-rendering only its own row while it is in view); then, in
# the real desktop window under Xvfb with the production build of the page:
# - progress events on a queue of 1,000 and of 10,000 rows (2,000 events each): ms per event one
#   at a time, and through the shell in groups (ui/e2e/queue.bench.ts);
# - 1,000, 2,000 and 10,000 small PDFs: rows shown after launch and after Add folder, the batch
#   in the window against the backend alone as a ratio, frame gaps and how fast a scroll, a
#   screen switch and Cancel show while it runs (ui/e2e/window.bench.ts);
# - the merge list with 1,000 files and the organiser on a 2,000-page document
#   (ui/e2e/lists.bench.ts).
# Goals: rows within 2 s; the batch within 1.1x the backend alone; no frame gap over 100 ms;
# at most 2 ms per event at 10,000 rows.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(cd "${BUILD:-build}" && pwd)
[ -x "$BUILD/tests/tarnwick-test-host" ] && [ -x "$BUILD/tarnwick-invoke" ] || { echo "build first (make build)"; exit 1; }
log=$(mktemp)
shaders=$(mktemp -d)
trap 'rm -rf "$log" "$shaders"' EXIT
cd ui
npm run --silent bench > "$log" 2>&1 || { cat "$log"; exit 1; }
grep "page queue" "$log"

export TARNWICK_TEST_HOST="$BUILD/tests/tarnwick-test-host" TARNWICK_CLI="$BUILD/tarnwick-cli"
export TARNWICK_INVOKE="$BUILD/tarnwick-invoke" BENCH_SHADER_CACHE="$shaders"
in_window() { npm run --silent bench:window -- "$@" > "$log" 2>&1 || { cat "$log"; exit 1; }; }

for rows in 1000 10000; do
  BENCH_ROWS=$rows BENCH_EVENTS=2000 in_window e2e/queue.bench.ts
  grep "page queue" "$log"
done
for files in 1000 2000 10000; do
  BENCH_FILES=$files in_window e2e/window.bench.ts
  grep -A3 "^.*window at" "$log" | sed 's/^.*window at/window at/'
done
in_window e2e/lists.bench.ts
grep -E "merge list of|organiser of" "$log" | sed 's/^.*merge list/merge list/'
