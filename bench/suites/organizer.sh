#!/usr/bin/env bash
# The page organiser's refresh on 500-page documents: what the page asks the backend each time
# the organise screen opens or a password is typed (the page count, then previews of the first
# 80 pages, answered one after the other), made through the command surface exactly as the
# window makes it. Peer in the same run: qpdf counting the pages and pdftoppm rendering the
# same 80 pages at chip size. Inputs: a 500-page text manual and a 500-page scan (up to 20
# photographs, repeated). Each time is the best of three runs, process start included.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/corpus.sh
source bench/lib/timing.sh
bash scripts/setup.sh bench/debian-packages.txt

cmake --preset dev > /dev/null
cmake --build --preset dev --target tarnwick-invoke > /dev/null
invoke=build/tarnwick-invoke

corpus="$BENCH_CORPUS/organizer"
fetch_package_files gnutls-doc "$corpus/manual" '*/gnutls.pdf'
fetch_package_files mate-backgrounds "$corpus/photos" '*/nature/*.jpg'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
manual="$work/manual-500.pdf"
qpdf --empty --pages "$corpus/manual/gnutls.pdf" 1-500 -- "$manual"
mapfile -t photos < <(find "$corpus/photos" -name '*.jpg' | LC_ALL=C sort | head -n 20)
img2pdf -o "$work/scan-photos.pdf" "${photos[@]}"
# 500 pages cycling through the photographs (pages share their image, as copies of one scan do).
cycle=$(awk -v n=${#photos[@]} 'BEGIN { for (i = 0; i < 500; i++) printf "%s%d", (i ? "," : ""), i % n + 1 }')
scan="$work/scan-500.pdf"
qpdf --empty --pages "$work/scan-photos.pdf" "$cycle" -- "$scan"

ours_refresh() {
  "$invoke" pdf_page_count "{\"path\":\"$1\",\"password\":null}" &&
    "$invoke" pdf_page_previews "{\"path\":\"$1\",\"password\":null,\"limit\":80}"
}
peer_refresh() {
  rm -rf "$work/peer" && mkdir "$work/peer" && qpdf --show-npages "$1" &&
    pdftoppm -png -scale-to-x 94 -scale-to-y 112 -l 80 "$1" "$work/peer/p"
}

row() { awk -v job="$1" -v a="$2" -v b="$3" \
  'BEGIN { printf "%-30s %8.3f %8.3f %7.2f\n", job, a, b, a / b }'; }

for document in "$manual" "$scan"; do
  pages=$(qpdf --show-npages "$document")
  [ "$pages" -eq 500 ] || { echo "expected 500 pages in $document, found $pages" >&2; exit 1; }
  ours_refresh "$document" > /dev/null || { echo "refresh failed on $document" >&2; exit 1; }
done

printf "%-30s %8s %8s %7s\n" "job" "ours s" "peer s" "ratio"
row "refresh, 500-page manual" "$(best_of 3 ours_refresh "$manual")" \
  "$(best_of 3 peer_refresh "$manual")"
row "refresh, 500-page scan" "$(best_of 3 ours_refresh "$scan")" \
  "$(best_of 3 peer_refresh "$scan")"
