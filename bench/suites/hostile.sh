#!/usr/bin/env bash
# Hostile inputs: files under 10 MB built to make a reader work or allocate without end (a
# progressive JPEG repeating its last scan, an object stream and content streams that inflate
# to gigabytes, content streams of 200 MB of real operators, of operands, of draws and of saved
# graphics states), a FIFO and /dev/zero. Each job runs tarnwick-cli once under a 60-second
# cut-off and reports its wall time, its processor time (user and system: what the job costs
# whatever else the machine runs) and peak memory (GNU time), and whether it met the goal: a
# result or a clean error within 10 s (wall) and 2 GB.
# The goal is absolute, so there is no peer.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/corpus.sh

cmake --preset dev > /dev/null
cmake --build --preset dev --target tarnwick-cli hostile_files image_tools_bench > /dev/null
cli=build/tarnwick-cli
previews=build/bench/image_tools_bench
files=$BENCH_CORPUS/hostile
[ -f "$files/content-saves.pdf" ] || build/bench/hostile_files "$files"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkfifo "$out/fifo.pdf"

goal_seconds=10
goal_kib=$((2 * 1024 * 1024))
met_all=yes

# job NAME COMMAND...: one run; the outcome is "result", "error: {text}" or "killed".
job() {
  local name=$1
  shift
  rm -f "$out"/*.out.pdf
  local status=0
  /usr/bin/time -f "%e %U %S %M" -o "$out/time" timeout 60 "$@" > /dev/null 2> "$out/err" ||
    status=$?
  local seconds user system kib outcome
  read -r seconds user system kib < <(tail -n 1 "$out/time")
  case $status in
    0) outcome="result" ;;
    124 | 137) outcome="killed at 60 s" ;;
    *) outcome="error: $(head -c 60 "$out/err" | head -n 1)" ;;
  esac
  local met=yes
  if [ "$status" -ge 124 ] || awk -v s="$seconds" -v g="$goal_seconds" 'BEGIN { exit !(s >= g) }' ||
    [ "$kib" -ge "$goal_kib" ]; then
    met=no
    met_all=no
  fi
  printf '%-30s %7.2f %7.2f %8d %-4s %s\n' "$name" "$seconds" \
    "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" "$((kib / 1024))" "$met" "$outcome"
}

printf '%-30s %7s %7s %8s %-4s %s\n' "job" "wall s" "cpu s" "peak MB" "met" "outcome"
for scans in 300 5000; do
  jpeg=$files/jpeg-scans-$scans
  job "images, $scans scans" "$cli" images "$out/a.out.pdf" "$jpeg.jpg"
  job "compress, $scans scans" "$cli" compress "$jpeg.pdf" "$out/a.out.pdf"
  job "export-scans, $scans scans" "$cli" export-scans "$jpeg.pdf" "$out/pages"
  job "previews, $scans scans" "$previews" previews "$jpeg.pdf" 1
done
for name in object-streams content-1mb content-4mb content-dense content-operands content-draws \
  content-saves; do
  job "analyze $name" "$cli" analyze "$files/$name.pdf"
  job "compress $name" "$cli" compress "$files/$name.pdf" "$out/a.out.pdf"
  job "number $name" "$cli" number "$files/$name.pdf" "$out/a.out.pdf"
  job "watermark $name" "$cli" watermark "$files/$name.pdf" "$out/a.out.pdf" DRAFT
done
# What the reader is made to hold: a file of tiny tokens (10 MB, and 40 MB to show a larger
# file's cost), a file of 10 MB whose object stream holds all the tokens the reader's budget
# lets it hold, objects nested in each other's text, references to missing objects,
# cross-reference streams that inflate to gigabytes, stamps over content that a
# thousand pages share or that closes millions of saved states, a document of 100,000 pages
# (real large documents keep opening) and a split of every page of 5,000.
cmake --build --preset dev --target page_tools_bench > /dev/null
[ -f "$files/object-stream-tokens.pdf" ] || build/bench/hostile_files "$files"
tools=build/bench/page_tools_bench
for name in tokens-5m tokens-20m object-stream-tokens nested-objects missing-objects \
  xref-bomb-1mb xref-bomb-4mb; do
  job "count $name" "$tools" count "$files/$name.pdf"
  job "number $name" "$cli" number "$files/$name.pdf" "$out/a.out.pdf"
done
for name in stamp-shared stamp-wrappers; do
  job "number $name" "$cli" number "$files/$name.pdf" "$out/a.out.pdf"
  job "watermark $name" "$cli" watermark "$files/$name.pdf" "$out/a.out.pdf" DRAFT
done
job "count pages-100000" "$tools" count "$files/pages-100000.pdf"
rm -rf "$out/parts"
job "split pages-5000" "$tools" split "$files/pages-5000.pdf" "$out/parts"
rm -rf "$out/parts"

for path in "$out/fifo.pdf" /dev/zero; do
  job "analyze $(basename "$path")" "$cli" analyze "$path"
  job "compress $(basename "$path")" "$cli" compress "$path" "$out/a.out.pdf"
done

# --- Objects lost while reading ---
# A 40 MB file whose page 2 holds an array of 20 million integers, read under a 3 GB
# address-space limit: the reader runs out of memory on that page, and every tool must end with
# "memory allocation failed" rather than write the document without it.
[ -f "$files/array-20m.pdf" ] || build/bench/hostile_files "$files"
under_3gb=(bash -c 'ulimit -v $((3 * 1024 * 1024)) && exec "$@"' under-3gb)
for tool in compress sanitize number; do
  job "$tool array-20m (3 GB)" "${under_3gb[@]}" "$cli" "$tool" "$files/array-20m.pdf" \
    "$out/a.out.pdf"
done
# ---- names and folders: a folder graph of links for the scan, and a batch of 6000 inputs of one
# name into one folder (refused by the engine at once, so that naming their outputs is the work);
# both through tarnwick-invoke, as the desktop program's page calls them.
cmake --build --preset dev --target tarnwick-invoke > /dev/null
invoke=$PWD/build/tarnwick-invoke
[ -d "$files/same-name" ] || build/bench/hostile_files "$files"
job "scan, folder graph of links" "$invoke" scan_pdf_folder \
  "{\"path\":\"$files/folder-graph/0\",\"recursive\":true}"
same_name_paths=$(cd "$files/same-name" && ls | sort -n | sed 's|.*|"&/a.pdf"|' | paste -sd,)
pushd "$files/same-name" > /dev/null
job "batch, 6000 inputs of one name" "$invoke" compress_pdfs \
  "{\"paths\":[$same_name_paths],\"outputDir\":\"$out/names\",\"quality\":\"balanced\",\"preserveEncryption\":false,\"preserveStructure\":false}"
popd > /dev/null
# ---- end of names and folders

# Images larger than their bytes: a half-megabyte image of 536,870,912 x 1 grey pixels (the
# decode limit), eight of them, one of 178,956,970 x 1 colour pixels, and a JPEG header of 140
# bytes that declares 16384 x 16384 pixels, alone and on each of 1000 pages, Huffman-coded and
# arithmetic-coded.
[ -f "$files/jpeg-arith-header.pdf" ] || build/bench/hostile_files "$files"
for name in wide-grey wide-colour; do
  job "compress $name" "$cli" compress "$files/$name.pdf" "$out/a.out.pdf"
  job "export-scans $name" "$cli" export-scans "$files/$name.pdf" "$out/$name"
  job "previews $name" "$previews" previews "$files/$name.pdf" 1
done
job "compress wide-grey-8" "$cli" compress "$files/wide-grey-8.pdf" "$out/a.out.pdf"
job "images, jpeg header" "$cli" images "$out/a.out.pdf" "$files/jpeg-header.jpg"
job "compress, jpeg header" "$cli" compress "$files/jpeg-header.pdf" "$out/a.out.pdf"
job "export-scans, jpeg header" "$cli" export-scans "$files/jpeg-header.pdf" "$out/headers"
job "previews, jpeg header" "$previews" previews "$files/jpeg-header.pdf" 200
job "images, arith jpeg header" "$cli" images "$out/a.out.pdf" "$files/jpeg-arith-header.jpg"
job "compress, arith jpeg header" "$cli" compress "$files/jpeg-arith-header.pdf" "$out/a.out.pdf"
job "export-scans, arith jpeg header" "$cli" export-scans "$files/jpeg-arith-header.pdf" \
  "$out/arith-headers"
job "previews, arith jpeg header" "$previews" previews "$files/jpeg-arith-header.pdf" 200
echo "every job met the goal: $met_all"
