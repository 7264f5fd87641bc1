#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for the given number of seconds (60 by
# default), a few at a time. New inputs that reach new code are kept in build-fuzz/corpus/;
# inputs that crash, leak, hang or trip a sanitizer land in build-fuzz/findings/{target}/, and
# each target's log in build-fuzz/logs/. Exits with 1 when any target found something.
# Usage: fuzz/run.sh [seconds-per-target]   (FUZZ_PARALLEL=3 targets at once by default)
# To replay one finding: build-fuzz/fuzz/{target} build-fuzz/findings/{target}/{file}
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
parallel=${FUZZ_PARALLEL:-3}
targets=(pdf_document_fuzzer image_codec_fuzzer content_stream_fuzzer command_args_fuzzer
         update_manifest_fuzzer)

scripts/setup.sh fuzz/debian-packages.txt
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j4
[ -d build-fuzz/corpus ] || fuzz/make_corpus.sh

# The corpus folder and the largest input each target is given.
corpus_of_target() {
  case $1 in
    pdf_document_fuzzer) echo "build-fuzz/corpus/pdf" ;;
    image_codec_fuzzer) echo "build-fuzz/corpus/image" ;;
    content_stream_fuzzer) echo "build-fuzz/corpus/content" ;;
    command_args_fuzzer) echo "build-fuzz/corpus/args" ;;
    update_manifest_fuzzer) echo "build-fuzz/corpus/manifest" ;;
  esac
}
max_len_of() {
  case $1 in
    pdf_document_fuzzer) echo $((1024 * 1024)) ;;
    image_codec_fuzzer) echo $((300 * 1024)) ;;
    content_stream_fuzzer) echo $((64 * 1024)) ;;
    *) echo 16384 ;;
  esac
}
dictionary_of() {
  case $1 in
    pdf_document_fuzzer | content_stream_fuzzer) echo "-dict=fuzz/pdf.dict" ;;
    command_args_fuzzer | update_manifest_fuzzer) echo "-dict=fuzz/json.dict" ;;
  esac
}

run_target() {
  local target=$1
  local findings="build-fuzz/findings/$target"
  mkdir -p "$findings" build-fuzz/logs
  # shellcheck disable=SC2046
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
    -max_len="$(max_len_of "$target")" $(dictionary_of "$target") -print_final_stats=1 \
    -artifact_prefix="$findings/" "$(corpus_of_target "$target")" \
    > "build-fuzz/logs/$target.log" 2>&1
}

running=0
for target in "${targets[@]}"; do
  echo "fuzzing $target for ${seconds}s"
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

found=0
for target in "${targets[@]}"; do
  artifacts=$(find "build-fuzz/findings/$target" -type f | wc -l)
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/logs/$target.log" |
         grep -o '[0-9]*$' || echo "?")
  echo "$target: ${runs} runs, ${artifacts} findings"
  [ "$artifacts" -eq 0 ] || found=1
done
exit "$found"
