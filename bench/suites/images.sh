#!/usr/bin/env bash
# Images to PDF, page previews and scanned-page export, each against a peer doing the same job
# on the same inputs in the same run: 20 photographs from Debian's wallpaper packages against
# img2pdf (which wraps JPEGs without re-encoding them), previews of 80 pages of a scanned PDF
# against pdftoppm rendering the same pages at the same size, the export of a 20-page scan as
# full-size PNGs against pdfimages -png (PNG compression of photographs dominates both). Then
# the JPEG encoder's chroma-sampling measurement on the photographs.
# Each time is the best of three runs, to keep other work on the machine out of the ratios.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/corpus.sh
source bench/lib/timing.sh
bash scripts/setup.sh bench/debian-packages.txt

cmake --preset dev > /dev/null
cmake --build --preset dev --target tarnwick-cli image_tools_bench > /dev/null
cli=build/tarnwick-cli
helper=build/bench/image_tools_bench

# Photographs only (the packages also hold renders and drawings), named after their theme.
photos=$BENCH_CORPUS/photos
if [ ! -d "$photos" ]; then
  fetch_package_files mate-backgrounds "$BENCH_CORPUS/mate" '*.jpg'
  # Unpacked only: its photographs share file names, so they are copied by theme below.
  unpack_package plasma-workspace-wallpapers
  mkdir -p "$photos"
  for name in Blinds Dune Elephants_3840x2160 LadyBird RainDrops Storm TwoWings Wood; do
    cp "$BENCH_CORPUS/mate/$name.jpg" "$photos/"
  done
  wallpapers=$BENCH_CORPUS/packages/plasma-workspace-wallpapers/usr/share/wallpapers
  for theme in Autumn BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey \
               Kite OneStandsOut Path summer_1am; do
    cp "$wallpapers/$theme/contents/images/2560x1600.jpg" "$photos/$theme.jpg"
  done
fi
mapfile -t images < <(find "$photos" -name '*.jpg' | sort)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Scanned documents: one JPEG per page, 80 and 20 pages.
img2pdf -o "$work/scan.pdf" "${images[@]}" "${images[@]}" "${images[@]}" "${images[@]}"
img2pdf -o "$work/scan20.pdf" "${images[@]}"

fresh() { rm -rf "$1" && mkdir -p "$1"; }
ours_export() { fresh "$work/ours-pages" && "$cli" export-scans "$work/scan20.pdf" "$work/ours-pages"; }
peer_export() { fresh "$work/peer-pages" && pdfimages -png "$work/scan20.pdf" "$work/peer-pages/p"; }
peer_previews() {
  fresh "$work/previews" && pdftoppm -png -scale-to-x 220 -scale-to-y 280 -l 80 "$work/scan.pdf" \
    "$work/previews/p"
}

row() { awk -v job="$1" -v a="$2" -v b="$3" -v peer="$4" \
  'BEGIN { printf "%-30s %8.3f %8.3f %7.2f  %s\n", job, a, b, a / b, peer }'; }

printf "%-30s %8s %8s %7s  %s\n" "job" "ours s" "peer s" "ratio" "peer"
row "images to PDF, 20 photos" "$(best_of 3 "$cli" images "$work/ours.pdf" "${images[@]}")" \
  "$(best_of 3 img2pdf -o "$work/peer.pdf" "${images[@]}")" "img2pdf"
row "previews, 80 scanned pages" "$(best_of 3 "$helper" previews "$work/scan.pdf" 80)" \
  "$(best_of 3 peer_previews)" "pdftoppm 220x280"
row "export scans, 20 pages" "$(best_of 3 ours_export)" "$(best_of 3 peer_export)" "pdfimages -png"
printf "%-30s %8s %8s\n" "bytes: images to PDF" "$(stat -c %s "$work/ours.pdf")" \
  "$(stat -c %s "$work/peer.pdf")"
printf "%-30s %8s %8s\n" "bytes: exported PNGs" "$(du -sb "$work/ours-pages" | cut -f1)" \
  "$(du -sb "$work/peer-pages" | cut -f1)"

echo
echo "JPEG chroma sampling on the same photographs (sums over the 20; SSIM over RGB, 8x8 windows)"
"$helper" chroma "${images[@]}"
