#!/usr/bin/env bash
# Benchmarks: ratios against peers in one run. Nothing here yet beyond the build.
set -euo pipefail
echo "no benchmarks yet"
