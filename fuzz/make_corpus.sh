#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets under build-fuzz/corpus/{target}/ (never
# committed): small documents, images, content streams and messages made from the test
# fixtures, plus real PDFs and the page contents and JPEG streams found in them. Real PDFs come
# from bench/corpus/ when the benchmarks have fetched it (BENCH_CORPUS overrides the folder)
# and from the manuals the test suite already takes as inputs.
# Usage: fuzz/make_corpus.sh (after the fuzz preset is built)
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=build-fuzz/corpus
bench_corpus=${BENCH_CORPUS:-bench/corpus}
# Large inputs slow every run down; a PDF seed is at most this big.
max_pdf_bytes=$((1024 * 1024))

real_pdfs=()
for folder in "$bench_corpus" /usr/share/doc/asymptote /usr/share/doc/bash-doc; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' pdf; do
    real_pdfs+=("$pdf")
  done < <(find "$folder" -type f -iname '*.pdf' -size -$((max_pdf_bytes / 1024))k -print0 | sort -z)
done

rm -rf "$corpus"
mkdir -p "$corpus"
build-fuzz/fuzz/make_seeds "$corpus" "${real_pdfs[@]}"
for pdf in "${real_pdfs[@]}"; do
  cp "$pdf" "$corpus/pdf/real-$(basename "$(dirname "$pdf")")-$(basename "$pdf")"
done
# Real JPEGs that are small enough to mutate quickly.
if [ -d "$bench_corpus" ]; then
  find "$bench_corpus" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -size -300k \
    -exec cp -n {} "$corpus/image/" \;
fi
for target in "$corpus"/*/; do
  echo "$(basename "$target"): $(find "$target" -type f | wc -l) seeds"
done
