#!/usr/bin/env bash
# One large file on every core: a single recompression run with its images on 1, 2, 4 and all
# threads (the run's own included), against Ghostscript -dPDFSETTINGS=/ebook in the same run,
# at settings matched to /ebook (150 dpi, JPEG quality 62). Two files: 60 distinct camera
# photographs on A4 pages (180 x 120 mm each), and a 100-page grey scan at 600 dpi. Per file and
# thread count: median wall time of ROUNDS interleaved rounds, its ratio to one thread and to
# Ghostscript, the processor time (user + system; on a machine busy with other work the wall
# times scale only as far as free cores allow, the processor time shows what the threads cost)
# and the peak memory. Ghostscript runs GS_ROUNDS times (default 1: it is slow).
#
# Outputs must be identical, apart from the second half of the trailer's "ID" (made anew at
# every save), with one thread, with all of them, and with the process pinned to one core.
# Goals: all threads at least 3x faster than one on a machine with at least 4 cores, and at
# least 8x faster than Ghostscript.
#
# The corpus is built from photographs of a Debian package nobody here wrote: 12-megapixel
# cuts of them wrapped into PDFs with img2pdf, and scan pages cut from them at 600 dpi.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
scripts/setup.sh bench/debian-packages.txt
source bench/lib/corpus.sh

ROUNDS=${ROUNDS:-3}
GS_ROUNDS=${GS_ROUNDS:-1}
cmake --build --preset dev --target tarnwick-bench > /dev/null
bench_tool=$root/build/bench/tarnwick-bench

corpus=$BENCH_CORPUS/one-file
work=$root/bench/out/one-file
rm -rf "$work"
mkdir -p "$corpus" "$work"

# --- corpus -------------------------------------------------------------------------------
build_corpus() {
  [ -f "$corpus/.complete" ] && return 0
  local photos=$BENCH_CORPUS/src/one-file-photos made=$corpus/made
  fetch_package_files mate-backgrounds "$photos" '*/nature/*.jpg' '*/Elephants_5640x3172.jpg'
  local sources=("$photos"/*.jpg)
  mkdir -p "$made"
  # 60 camera photographs: five different cuts of each of the 13 sources, the first 60 kept.
  local i jobs=()
  for i in $(seq 0 59); do
    jobs+=("${sources[i % ${#sources[@]}]} $made/photo-$(printf %02d "$i").jpg $((i / ${#sources[@]}))")
  done
  printf '%s\n' "${jobs[@]}" | xargs -P 4 -L 1 "$bench_tool" make-photo
  img2pdf --pagesize A4 --imgsize 180mmx120mm -o "$corpus/photos-60.pdf" "$made"/photo-*.jpg
  # 100 scan pages: grey A4 at 600 dpi, cut from the same photographs.
  jobs=()
  for i in $(seq 0 99); do
    jobs+=("${sources[i % ${#sources[@]}]} $made/scan-$(printf %03d "$i").jpg 600 $((i / ${#sources[@]}))")
  done
  printf '%s\n' "${jobs[@]}" | xargs -P 4 -L 1 "$bench_tool" make-scan
  img2pdf --pagesize A4 -o "$corpus/scan-600dpi-100.pdf" "$made"/scan-*.jpg
  rm -rf "$made"
  touch "$corpus/.complete"
}
build_corpus

all=$(nproc)
counts=(1 2 4 "$all")

# run_ours IN OUT THREADS [PREFIX...]: prints "seconds kilobytes cpu-seconds".
run_ours() {
  local in=$1 out=$2 threads=$3
  shift 3
  /usr/bin/time -f '%e %M %U %S' -o "$work/timing" "$@" "$bench_tool" compress "$in" "$out" 150 \
    62 1 0 "$threads" > /dev/null
  tail -n 1 "$work/timing" | awk '{ print $1, $2, $3 + $4 }'
}

run_gs() {
  /usr/bin/time -f '%e %M %U %S' -o "$work/timing" gs -q -dNOPAUSE -dBATCH -dSAFER \
    -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile="$2" "$1" > /dev/null 2>&1
  tail -n 1 "$work/timing" | awk '{ print $1, $2, $3 + $4 }'
}

# The file without the second half of its "ID".
without_fresh_id() { perl -0777 -pe 's/(\/ID\s*\[\s*<[0-9a-fA-F]*>\s*<)[0-9a-fA-F]*>/$1>/g' "$1"; }

same_output() { cmp -s <(without_fresh_id "$1") <(without_fresh_id "$2"); }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

results=$work/results.tsv
: > "$results"
for in in "$corpus"/*.pdf; do
  name=$(basename "$in" .pdf)
  mkdir -p "$work/$name"
  # Interleaved, so that other work on the machine weighs on every thread count alike.
  for round in $(seq "$ROUNDS"); do
    for threads in "${counts[@]}"; do
      read -r seconds kilobytes cpu < <(run_ours "$in" "$work/$name/ours-$threads.pdf" "$threads")
      echo -e "$name\tours-$threads\t$seconds\t$kilobytes\t$cpu" >> "$results"
    done
    if [ "$round" -le "$GS_ROUNDS" ]; then
      read -r seconds kilobytes cpu < <(run_gs "$in" "$work/$name/gs.pdf")
      echo -e "$name\tgs\t$seconds\t$kilobytes\t$cpu" >> "$results"
    fi
  done
  # Pinned to one core the pool has no helpers, whatever the run asks for.
  run_ours "$in" "$work/$name/pinned.pdf" 0 taskset -c 0 > /dev/null
  identical=yes
  same_output "$work/$name/ours-1.pdf" "$work/$name/ours-$all.pdf" || identical="NO (1 vs $all)"
  same_output "$work/$name/ours-1.pdf" "$work/$name/pinned.pdf" || identical="NO (1 vs pinned)"
  echo -e "$name\tidentical\t$identical" >> "$results"
done

# --- table --------------------------------------------------------------------------------
printf '%d processors; medians of %d rounds (Ghostscript: %d)\n' "$all" "$ROUNDS" "$GS_ROUNDS"
printf 'load average before the table: %s\n' "$(cut -d ' ' -f 1-3 /proc/loadavg)"
printf '%-20s %-8s %8s %8s %8s %8s %8s\n' file threads seconds "vs 1" "vs gs" cpuSec peakMiB
met=yes
for in in "$corpus"/*.pdf; do
  name=$(basename "$in" .pdf)
  pick() { awk -F '\t' -v n="$name" -v t="$1" -v c="$2" '$1 == n && $2 == t { print $c }' "$results"; }
  gs_seconds=$(pick gs 3 | median)
  one=$(pick ours-1 3 | median)
  for threads in "${counts[@]}"; do
    seconds=$(pick "ours-$threads" 3 | median)
    kilobytes=$(pick "ours-$threads" 4 | median)
    cpu=$(pick "ours-$threads" 5 | median)
    awk -v n="$name" -v t="$threads" -v s="$seconds" -v o="$one" -v g="$gs_seconds" \
      -v k="$kilobytes" -v c="$cpu" 'BEGIN {
        printf "%-20s %-8s %8.2f %7.2fx %7.2fx %8.2f %8.0f\n", n, t, s, o / s, g / s, c, k / 1024 }'
  done
  awk -v n="$name" -v s="$gs_seconds" -v k="$(pick gs 4 | median)" -v c="$(pick gs 5 | median)" \
    'BEGIN { printf "%-20s %-8s %8.2f %8s %8s %8.2f %8.0f\n", n, "gs", s, "", "", c, k / 1024 }'
  echo "outputs identical with 1 thread, $all threads and pinned to one core: $(pick identical 3)"
  fastest=$(pick "ours-$all" 3 | median)
  if [ "$all" -ge 4 ]; then
    awk -v o="$one" -v f="$fastest" 'BEGIN { exit !(o >= 3 * f) }' || met=no
  fi
  awk -v g="$gs_seconds" -v f="$fastest" 'BEGIN { exit !(g >= 8 * f) }' || met=no
  [ "$(pick identical 3)" = yes ] || met=no
done
echo "goals (all threads >= 3x one thread, >= 8x Ghostscript, identical outputs): $met"
