#!/usr/bin/env bash
# The page's queue under load: 1,000 rows and 2,000 progress events, once with the reducer and
# the real queue card rendered by React in jsdom (which also checks that each event re-renders
# one row only), once in the real desktop window under Xvfb. Prints the time of each.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(cd "${BUILD:-build}" && pwd)
[ -x "$BUILD/tests/tarnwick-test-host" ] || { echo "build first (make build)"; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cd ui
npm run --silent bench > "$log" 2>&1 || { cat "$log"; exit 1; }
grep "page queue" "$log"
TARNWICK_TEST_HOST="$BUILD/tests/tarnwick-test-host" TARNWICK_CLI="$BUILD/tarnwick-cli" \
  npm run --silent bench:window > "$log" 2>&1 || { cat "$log"; exit 1; }
grep "page queue" "$log"
