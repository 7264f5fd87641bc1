#!/usr/bin/env bash
# Batch compression: 16 real PDFs through the backend's batch on 1 and on 4 workers, against
# the same 16 files through 16 runs of `tarnwick-cli compress`. Every output of the batch must
# equal, byte for byte, the CLI's output for the same file. Goal: 4 workers at least 3x the
# throughput of 1 worker on a machine with at least 4 cores.
#
# Then the backend at the scale of an archive, through `tarnwick-invoke` as the window calls it:
# `compress_pdfs` with 10,000 paths and a folder scan (with the sizes of what it found) of 10,000
# files, each against 1,000 in time and peak memory. Goal: both linear (the ratio per file near
# 1.0x).
#
# The writer makes the second half of a file's "ID" from the clock's seconds, so the byte
# comparison runs once more under a frozen clock (faketime); the timed runs use the real one.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/corpus.sh
source bench/lib/timing.sh

BUILD=${BUILD:-build}
BATCH_BENCH=$BUILD/bench/batch_bench
CLI=$BUILD/tarnwick-cli
INVOKE=$BUILD/tarnwick-invoke
QUALITY=balanced
ROUNDS=${ROUNDS:-3}
[ -x "$BATCH_BENCH" ] && [ -x "$CLI" ] && [ -x "$INVOKE" ] || { echo "build first (make build)"; exit 1; }
command -v faketime > /dev/null || { echo "faketime is missing (make setup)"; exit 1; }
command -v jq > /dev/null || { echo "jq is missing (make setup)"; exit 1; }
FROZEN=(faketime -f "2024-01-01 00:00:00")

inputs_dir="$BENCH_CORPUS/batch"
fetch_package_files auto-multiple-choice-doc-pdf "$inputs_dir" '*/auto-multiple-choice/*.pdf'
fetch_package_files ghostscript-doc "$inputs_dir" '*/GS9_Color_Management.pdf'
fetch_package_files python-reportlab-doc "$inputs_dir" '*/reportlab-userguide.pdf'
fetch_package_files gnuplot-doc "$inputs_dir" '*/doc/gnuplot/gnuplot.pdf'
fetch_package_files asymptote-doc "$inputs_dir" '*/usr/share/doc/asymptote/*.pdf'
fetch_package_files debian-reference-en "$inputs_dir" '*/debian-reference.en.pdf'

# Largest first, as a user sorting a queue by size would; a long file left for last would
# leave three workers idle at the end.
names=(GS9_Color_Management.pdf asymptote.pdf debian-reference.en.pdf gnuplot.pdf
  auto-multiple-choice.ja.pdf automultiplechoice.pdf auto-multiple-choice.fr.pdf
  reportlab-userguide.pdf auto-multiple-choice.en.pdf sample-separate.pdf asy-latex.pdf
  sample-amc.pdf CAD.pdf sample-plain.pdf asyRefCard.pdf TeXShopAndAsymptote.pdf)
inputs=()
for name in "${names[@]}"; do inputs+=("$inputs_dir/$name"); done
input_bytes=$(cat "${inputs[@]}" | wc -c)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

div() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

# Best of ROUNDS wall-clock seconds of one batch on $1 workers, then the longest file's own
# seconds in that round (which bounds what any number of workers can reach).
run_batch() {
  local workers=$1 best="" longest="" round
  for round in $(seq "$ROUNDS"); do
    local start end line
    start=$(now)
    line=$(batch_once "$workers" "")
    end=$(now)
    read -r best longest < <(echo "$start $end ${line##*longest=} $best $longest" |
      awk '{t=$2-$1; if ($4=="" || t<$4) print t, $3; else print $4, $5}')
  done
  echo "$best $longest"
}

# One batch on $1 workers into $out/batch-$1; $2 "frozen" runs it under the frozen clock.
batch_once() {
  local prefix=()
  [ "$2" = frozen ] && prefix=("${FROZEN[@]}")
  rm -rf "$out/batch-$1"
  "${prefix[@]}" "$BATCH_BENCH" "$1" "$out/batch-$1" "$QUALITY" "${inputs[@]}"
}

# The 16 files through 16 CLI runs, one after the other, into $out/cli; $1 as for batch_once.
cli_once() {
  local prefix=() input
  [ "$1" = frozen ] && prefix=("${FROZEN[@]}")
  rm -rf "$out/cli"
  mkdir -p "$out/cli"
  for input in "${inputs[@]}"; do
    "${prefix[@]}" "$CLI" compress "$input" "$out/cli/$(basename "$input" .pdf)-compressed.pdf" \
      "$QUALITY" > /dev/null
  done
}

read -r one longest < <(run_batch 1)
read -r four _ < <(run_batch 4)
cli=$(best_of "$ROUNDS" cli_once "")

batch_once 1 frozen > /dev/null
batch_once 4 frozen > /dev/null
cli_once frozen

same=0
for input in "${inputs[@]}"; do
  name="$(basename "$input" .pdf)-compressed.pdf"
  if cmp -s "$out/cli/$name" "$out/batch-4/$name" && cmp -s "$out/cli/$name" "$out/batch-1/$name"; then
    same=$((same + 1))
  else
    echo "differs: $name"
  fi
done
output_bytes=$(cat "$out"/batch-4/*.pdf | wc -c)

printf '%d PDFs, %.1f MB in, %.1f MB out (%s profile), %d processors, best of %d\n' \
  "${#inputs[@]}" "$(div "$input_bytes" 1048576)" "$(div "$output_bytes" 1048576)" "$QUALITY" "$(nproc)" "$ROUNDS"
printf '%-28s %9s %12s\n' "run" "seconds" "vs 1 worker"
printf '%-28s %9.2f %12s\n' "batch, 1 worker" "$one" "1.00x"
printf '%-28s %9.2f %11.2fx\n' "batch, 4 workers" "$four" "$(div "$one" "$four")"
printf '%-28s %9.2f %11.2fx\n' "16 x tarnwick-cli compress" "$cli" "$(div "$one" "$cli")"
printf '%-28s %9.2f %12s\n' "longest file in 1-worker run" "$longest" \
  "$(awk -v a="$one" -v b="$longest" 'BEGIN { printf "bound %.2fx", a / b }')"
printf 'identical outputs (batch vs CLI): %d of %d\n' "$same" "${#inputs[@]}"

# The same scaling without one dominant file: 16 copies of one mid-sized manual, so that every
# worker has equal work and only the workers' own slow-down when they run side by side shows.
mixed=("${inputs[@]}")
inputs=()
for _ in $(seq 16); do inputs+=("$inputs_dir/gnuplot.pdf"); done
read -r equal_one _ < <(run_batch 1)
read -r equal_four _ < <(run_batch 4)
printf '%-28s %9.2f %12s\n' "16 equal files, 1 worker" "$equal_one" "1.00x"
printf '%-28s %9.2f %11.2fx\n' "16 equal files, 4 workers" "$equal_four" "$(div "$equal_one" "$equal_four")"
inputs=("${mixed[@]}")

# Seconds and peak resident megabytes of one command of the command surface; its arguments
# (JSON) come on standard input.
measured() {
  local args=$1 name=$2 timing
  timing=$(mktemp)
  /usr/bin/time -f "%e %M" -o "$timing" "$INVOKE" "$name" - < "$args" > /dev/null
  awk '{ printf "%.2f %.1f\n", $1, $2 / 1024 }' "$timing"
  rm -f "$timing"
}

# n copies of one small PDF (the first page of a manual) in $out/scale-n, as JSON argument files
# for compress_pdfs and for the folder scan; the scan's answer feeds inspect_files, as the page
# does after a folder addition.
qpdf --empty --pages "$inputs_dir/CAD.pdf" 1 -- "$out/small.pdf"
scale_row() {
  local n=$1 folder="$out/scale-$1"
  mkdir -p "$folder/in" "$folder/out"
  for i in $(seq -w 1 "$n"); do cp "$out/small.pdf" "$folder/in/doc-$i.pdf"; done
  find "$folder/in" -name '*.pdf' | LC_ALL=C sort |
    jq -R . | jq -s --arg out "$folder/out" '{paths: ., outputDir: $out, quality: "balanced",
      advancedSettings: null, password: null, filePasswords: {}, preserveEncryption: true,
      inputRoot: null, preserveStructure: true}' > "$folder/compress.json"
  jq -n --arg path "$folder/in" '{path: $path, recursive: true}' > "$folder/scan.json"
  jq '{paths}' "$folder/compress.json" > "$folder/inspect.json"
  read -r scan_s scan_mb < <(measured "$folder/scan.json" scan_pdf_folder)
  read -r inspect_s inspect_mb < <(measured "$folder/inspect.json" inspect_files)
  read -r compress_s compress_mb < <(measured "$folder/compress.json" compress_pdfs)
  [ "$(find "$folder/out" -name '*.pdf' | wc -l)" -eq "$n" ] || { echo "outputs missing for $n files" >&2; exit 1; }
  echo "$n $compress_s $compress_mb $scan_s $scan_mb $inspect_s $inspect_mb"
  rm -rf "$folder"
}
read -r -a small < <(scale_row 1000)
read -r -a large < <(scale_row 10000)
printf '\n%-26s %12s %12s %14s\n' "backend at scale" "1,000 files" "10,000 files" "per file, 10k/1k"
per_file() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == 0) print "n/a"; else printf "%.2fx", (b / 10) / a }'; }
printf '%-26s %10.2f s %10.2f s %14s\n' "compress_pdfs time" "${small[1]}" "${large[1]}" "$(per_file "${small[1]}" "${large[1]}")"
printf '%-26s %9.1f MB %9.1f MB %14s\n' "compress_pdfs peak memory" "${small[2]}" "${large[2]}" "$(awk -v a="${small[2]}" -v b="${large[2]}" 'BEGIN { printf "%.2fx total", b / a }')"
printf '%-26s %10.2f s %10.2f s %14s\n' "scan_pdf_folder time" "${small[3]}" "${large[3]}" "$(per_file "${small[3]}" "${large[3]}")"
printf '%-26s %9.1f MB %9.1f MB %14s\n' "scan_pdf_folder peak" "${small[4]}" "${large[4]}" "$(awk -v a="${small[4]}" -v b="${large[4]}" 'BEGIN { printf "%.2fx total", b / a }')"
printf '%-26s %10.2f s %10.2f s %14s\n' "inspect_files time" "${small[5]}" "${large[5]}" "$(per_file "${small[5]}" "${large[5]}")"
printf '%-26s %9.1f MB %9.1f MB %14s\n' "inspect_files peak" "${small[6]}" "${large[6]}" "$(awk -v a="${small[6]}" -v b="${large[6]}" 'BEGIN { printf "%.2fx total", b / a }')"
[ "$same" -eq "${#inputs[@]}" ]
