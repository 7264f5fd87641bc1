#!/usr/bin/env bash
# Compression benchmark: ours at settings matched to Ghostscript's /ebook (150 dpi, JPEG quality
# 62) against Ghostscript -dPDFSETTINGS=/ebook and qpdf --optimize-images, in one run on the same
# files. Per file and in total: output/input size, wall time, peak memory, and the SSIM of every
# page against the input (pages rendered in grey at 200 dpi and compared at 100 dpi). Every
# output is checked with qpdf --check and for its page count.
#
# Speed as a user meets it: tarnwick-cli compress ... balanced against Ghostscript /ebook, one
# process per file over the whole corpus, SPEED_ROUNDS interleaved rounds (default 3); the
# median round of each and their ratio, with the goal of 10x. Start-up counts here: most files
# of a real folder are small.
#
# The corpus is built from Debian packages nobody here wrote: photographs from a wallpaper
# package wrapped into A4 PDFs with img2pdf, a grey 300-dpi A4 "scan" made from them, and the
# PDF manuals of a few packages.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
scripts/setup.sh bench/debian-packages.txt
source bench/lib/corpus.sh

cmake --build --preset dev --target tarnwick-bench tarnwick-ssim tarnwick-cli > /dev/null
bench_tool=$root/build/bench/tarnwick-bench
cli=$root/build/tarnwick-cli
ssim_tool=$root/build/bench/tarnwick-ssim

corpus=$BENCH_CORPUS/compress
work=$root/bench/out/compress
rm -rf "$work"
mkdir -p "$corpus" "$work"

# --- corpus -------------------------------------------------------------------------------
build_corpus() {
  local photos=$BENCH_CORPUS/src/photos docs=$BENCH_CORPUS/src/docs
  [ -f "$corpus/.complete" ] && return 0
  fetch_package_files mate-backgrounds "$photos" '*/nature/*.jpg' '*/Elephants_3840x2160.jpg'
  fetch_package_files libtasn1-doc "$docs" '*/libtasn1.pdf'
  fetch_package_files shared-mime-info "$docs" '*/shared-mime-info-spec.pdf'
  fetch_package_files asymptote-doc "$docs" '*/asymptote.pdf' '*/CAD.pdf' '*/asy-latex.pdf'
  local nature=() more=() photo
  for photo in "$photos"/*.jpg; do
    case $(basename "$photo") in
      Elephants*) ;;
      [A-L]*) nature+=("$photo") ;;
      *) more+=("$photo") ;;
    esac
  done
  img2pdf --pagesize A4 --fit into -o "$corpus/photos-nature-1.pdf" "${nature[@]}"
  img2pdf --pagesize A4 --fit into -o "$corpus/photos-nature-2.pdf" "${more[@]}"
  img2pdf --pagesize A4 --fit into -o "$corpus/photo-large.pdf" "$photos/Elephants_3840x2160.jpg"
  local scans=()
  for photo in "$photos/Dune.jpg" "$photos/RainDrops.jpg" "$photos/Storm.jpg" "$photos/Wood.jpg"; do
    "$bench_tool" make-scan "$photo" "$work/scan-$(basename "$photo")"
    scans+=("$work/scan-$(basename "$photo")")
  done
  img2pdf --pagesize A4 --fit into -o "$corpus/scan-grey-300dpi.pdf" "${scans[@]}"
  cp "$docs"/*.pdf "$corpus/"
  touch "$corpus/.complete"
}
build_corpus

# --- one tool on one file -----------------------------------------------------------------
# run_tool TOOL IN OUT: runs it under /usr/bin/time; prints "seconds kilobytes status".
run_tool() {
  local tool=$1 in=$2 out=$3 timing=$work/timing
  local status=0
  case $tool in
    ours) /usr/bin/time -f '%e %M' -o "$timing" "$bench_tool" compress "$in" "$out" 150 62 1 0 \
            > /dev/null 2>&1 || status=$? ;;
    gs) /usr/bin/time -f '%e %M' -o "$timing" gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite \
          -dPDFSETTINGS=/ebook -sOutputFile="$out" "$in" > /dev/null 2>&1 || status=$? ;;
    qpdf) /usr/bin/time -f '%e %M' -o "$timing" qpdf --optimize-images "$in" "$out" \
            > /dev/null 2>&1 || status=$? ;;
  esac
  # qpdf exits 3 for warnings with a written file.
  [ "$tool" = qpdf ] && [ "$status" -eq 3 ] && status=0
  echo "$(tail -n 1 "$timing") $status"
}

# render PDF DIR: grey pages at 200 dpi (compared at 100 dpi after 2 x 2 averaging).
render() {
  mkdir -p "$2"
  pdftoppm -r 200 -gray "$1" "$2/page" 2> /dev/null || true
}

# page_ssims INDIR OUTDIR: one SSIM per page, in page order.
page_ssims() {
  local pairs=() page
  for page in "$1"/page-*.pgm; do
    [ -f "$2/$(basename "$page")" ] || { echo 0; continue; }
    pairs+=("$page" "$2/$(basename "$page")")
  done
  [ ${#pairs[@]} -gt 0 ] && "$ssim_tool" "${pairs[@]}"
}

tools=(ours gs qpdf)
results=$work/results.tsv
: > "$results"
printf '%-26s %-5s %9s %7s %8s %8s %7s %7s %s\n' file tool bytes ratio seconds peakMiB \
  meanSSIM minSSIM check
for in in "$corpus"/*.pdf; do
  name=$(basename "$in" .pdf)
  input_bytes=$(stat -c %s "$in")
  pages=$(qpdf --show-npages "$in")
  largest=$("$bench_tool" largest-image "$in")
  render "$in" "$work/$name/input"
  for tool in "${tools[@]}"; do
    out=$work/$name/$tool.pdf
    read -r seconds kilobytes status < <(run_tool "$tool" "$in" "$out")
    check=ok
    if [ "$status" -ne 0 ] || [ ! -s "$out" ]; then
      check="failed($status)"
      out_bytes=$input_bytes
    else
      out_bytes=$(stat -c %s "$out")
      qpdf --check "$out" > /dev/null 2>&1 || [ $? -eq 3 ] || check=qpdf-check-failed
      [ "$(qpdf --show-npages "$out" 2> /dev/null || echo 0)" = "$pages" ] || check=page-count
    fi
    render "$out" "$work/$name/$tool"
    ssims=$(page_ssims "$work/$name/input" "$work/$name/$tool" | tr '\n' ' ')
    rm -rf "$work/$name/$tool"
    echo -e "$name\t$tool\t$input_bytes\t$out_bytes\t$seconds\t$kilobytes\t$largest\t$check\t$ssims" \
      >> "$results"
    awk -v n="$name" -v t="$tool" -v ib="$input_bytes" -v ob="$out_bytes" -v s="$seconds" \
      -v kb="$kilobytes" -v c="$check" -v ss="$ssims" 'BEGIN {
        k = split(ss, v, " "); sum = 0; low = 1
        for (i = 1; i <= k; i++) { sum += v[i]; if (v[i] < low) low = v[i] }
        printf "%-26s %-5s %9d %7.3f %8.2f %8.1f %7.4f %7.4f %s\n", n, t, ob, ob / ib, s,
          kb / 1024, k ? sum / k : 0, k ? low : 0, c }'
  done
  rm -rf "$work/$name/input"
done

# --- totals and goals ---------------------------------------------------------------------
awk -F '\t' '
  { input[$2] += $3; output[$2] += $4; seconds[$2] += $5
    k = split($9, v, " ")
    for (i = 1; i <= k; i++) { sum[$2] += v[i]; count[$2]++; if (!($2 in low) || v[i] < low[$2]) low[$2] = v[i] }
    if ($4 > $3) larger[$2]++
    if ($8 != "ok") bad[$2]++
    # Memory budget: the input, three times the largest decoded image, 64 MiB.
    budget = $3 + 3 * $7 + 64 * 1048576
    if ($6 * 1024 > budget) over[$2]++
  }
  END {
    print ""
    printf "%-5s %11s %11s %7s %8s %8s %7s %7s %8s %9s\n", "tool", "input", "output", "ratio",
      "seconds", "meanSSIM", "minSSIM", "larger", "failures", "overMem"
    for (t in input)
      printf "%-5s %11d %11d %7.3f %8.2f %8.4f %7.4f %7d %8d %9d\n", t, input[t], output[t],
        output[t] / input[t], seconds[t], sum[t] / count[t], low[t], larger[t], bad[t], over[t]
    print ""
    printf "goal: total output <= gs /ebook: %s (%.3f vs %.3f)\n",
      (output["ours"] <= output["gs"] ? "met" : "NOT met"), output["ours"] / input["ours"],
      output["gs"] / input["gs"]
    printf "goal: mean SSIM >= gs /ebook: %s (%.4f vs %.4f)\n",
      (sum["ours"] / count["ours"] >= sum["gs"] / count["gs"] ? "met" : "NOT met"),
      sum["ours"] / count["ours"], sum["gs"] / count["gs"]
    printf "goal: no page below 0.90: %s (lowest %.4f)\n", (low["ours"] >= 0.90 ? "met" : "NOT met"),
      low["ours"]
    printf "goal: at least 3x faster than gs /ebook: %s (%.1fx)\n",
      (seconds["gs"] >= 3 * seconds["ours"] ? "met" : "NOT met"), seconds["gs"] / seconds["ours"]
    printf "goal: peak memory within budget on every file: %s (%d over)\n",
      (over["ours"] ? "NOT met" : "met"), over["ours"]
    printf "goal: no output larger than its input: %s (%d larger)\n",
      (larger["ours"] ? "NOT met" : "met"), larger["ours"]
    printf "goal: every output passes qpdf --check with the same page count: %s (%d failed)\n",
      (bad["ours"] ? "NOT met" : "met"), bad["ours"]
  }' "$results"

# --- speed, one process per file -----------------------------------------------------------
source bench/lib/timing.sh
SPEED_ROUNDS=${SPEED_ROUNDS:-3}
# corpus_seconds TOOL: wall seconds of TOOL over every file of the corpus, one process each.
corpus_seconds() {
  local tool=$1 in start end
  start=$(now)
  for in in "$corpus"/*.pdf; do
    case $tool in
      ours) "$cli" compress "$in" "$work/speed.pdf" balanced > /dev/null 2>&1 || true ;;
      gs) gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
            -sOutputFile="$work/speed.pdf" "$in" > /dev/null 2>&1 || true ;;
    esac
  done
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
ours_rounds=() gs_rounds=()
for round in $(seq "$SPEED_ROUNDS"); do
  ours_rounds+=("$(corpus_seconds ours)")
  gs_rounds+=("$(corpus_seconds gs)")
done
rm -f "$work/speed.pdf"
ours_median=$(median "${ours_rounds[@]}")
gs_median=$(median "${gs_rounds[@]}")
echo
echo "speed, one process per file, $SPEED_ROUNDS interleaved rounds (seconds):"
echo "  tarnwick-cli balanced: ${ours_rounds[*]}"
echo "  gs /ebook:             ${gs_rounds[*]}"
awk -v o="$ours_median" -v g="$gs_median" 'BEGIN {
  printf "goal: at least 10x faster than gs /ebook, one process per file: %s (%.1fx; %.3f s vs %.3f s)\n",
    (g >= 10 * o ? "met" : "NOT met"), g / o, o, g }'
