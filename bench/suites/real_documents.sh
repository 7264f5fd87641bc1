#!/usr/bin/env bash
# Real documents: every tool on documents nobody here wrote, from the producers people use,
# against qpdf and Ghostscript on the same files where one does the same job.
#
# The corpus (bench/corpus/real_documents, not committed; built once):
#   tex/      the documentation PDFs of a TeX distribution (Debian's texlive-latex-base-doc and
#             texlive-fonts-recommended-doc: about 280 pdfTeX files, most with object streams,
#             up to 1,611 pages)
#   browser/  a long table and a report printed by Chromium (tagged), each also re-saved with
#             object streams by qpdf
#   office/   a document with headings, lists and tables exported by LibreOffice Writer as tagged
#             PDF, also re-saved with object streams
#   scans/    pages of the TeX manuals rasterised at 300 dpi in colour and in grey and stored as
#             JPEG pages by img2pdf: dense pages of text, and sparse ones with little on them
#
# Every file goes through analyze, the page count, the previews, compress at each profile (and
# one batch), number, watermark, sanitize, split and merge, and the scans through export-scans.
# The table gives each tool's successes among the files that qpdf reads, then every failure
# with its text, the images recompressed against the images seen in the scans, and the split's
# parts against qpdf's (their size, and any page object of another page a part holds).
# A failing tool is a row, never the end of the run.
#
# Settings: SUBSET=N keeps N of the TeX manuals (spread from the smallest to the largest, for a
# quick run); JOBS (default: the number of processors) files at once; GS_MAX_PAGES (default
# 100) the longest file but a scan that Ghostscript compresses as well (it takes minutes on a
# document of a few hundred pages); SPLIT_PARTS (default 10) parts a file is split into for the
# corpus-wide split; MERGE_GROUP (default 10) files merged at once; BATCH_PROFILE (default
# smallest) the profile of the batch; BUILD the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/setup.sh --cli bench/debian-packages.txt
source bench/lib/corpus.sh
source bench/lib/timing.sh

build=${BUILD:-"$root/build"}
cli=$build/tarnwick-cli
invoke=$build/tarnwick-invoke
for program in "$cli" "$invoke"; do
  [ -x "$program" ] || {
    echo "missing $program: build with 'make build' (tarnwick-invoke is built with the tests)" >&2
    exit 1
  }
done
jobs=${JOBS:-$(nproc)}
gs_max_pages=${GS_MAX_PAGES:-100}
subset=${SUBSET:-0}
split_parts=${SPLIT_PARTS:-10}
merge_group=${MERGE_GROUP:-10}
batch_profile=${BATCH_PROFILE:-smallest}

corpus=$BENCH_CORPUS/real_documents
work=$root/bench/out/real_documents
rm -rf "$work"
mkdir -p "$corpus" "$work/rows" "$work/tmp"

# --- corpus -------------------------------------------------------------------------------

# The TeX manuals, named after their folder so that two "slides.pdf" stay apart.
build_tex() {
  [ -f "$corpus/tex/.complete" ] && return 0
  local package file
  mkdir -p "$corpus/tex"
  for package in texlive-latex-base-doc texlive-fonts-recommended-doc; do
    unpack_package "$package"
    while IFS= read -r file; do
      cp "$file" "$corpus/tex/$(basename "$(dirname "$file")")-$(basename "$file")"
    done < <(find "$BENCH_CORPUS/packages/$package" -type f -name '*.pdf')
  done
  touch "$corpus/tex/.complete"
}

# generate KIND OUT SIZE: a long HTML page (KIND table: SIZE rows; report: SIZE sections of
# headings, paragraphs, a list and a table).
generate() {
  python3 - "$@" << 'PY'
import random, sys
kind, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(7)
words = ("account balance budget client contract delivery estimate figure growth invoice ledger "
         "margin order payment quarter region revenue schedule supplier total unit volume "
         "warehouse yield analysis summary review forecast measure outcome").split()
def sentence(n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."
parts = ["<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>%s</title><style>"
         "body{font-family:sans-serif;font-size:10pt} table{border-collapse:collapse}"
         "td,th{border:1px solid #999;padding:2px 4px}</style></head><body>"
         % ("Orders" if kind == "table" else "Annual report")]
if kind == "table":
    parts.append("<h1>Orders</h1><table><thead><tr><th>No.</th><th>Date</th><th>Client</th>"
                 "<th>Region</th><th>Item</th><th>Amount</th></tr></thead><tbody>")
    for i in range(1, size + 1):
        parts.append("<tr><td>%d</td><td>2026-%02d-%02d</td><td>%s %s</td><td>%s</td><td>%s</td>"
                     "<td>%d.%02d</td></tr>" % (i, rng.randint(1, 12), rng.randint(1, 28),
                     rng.choice(words), rng.choice(words), rng.choice(words), sentence(3),
                     rng.randint(1, 99999), rng.randint(0, 99)))
    parts.append("</tbody></table>")
else:
    parts.append("<h1>Annual report</h1>")
    for s in range(1, size + 1):
        parts.append("<h2>%d. %s</h2>" % (s, sentence(3)))
        for sub in range(1, 4):
            parts.append("<h3>%d.%d %s</h3>" % (s, sub, sentence(2)))
            for _ in range(3):
                parts.append("<p>%s %s</p>" % (sentence(12), sentence(9)))
            parts.append("<ul>" + "".join("<li>%s</li>" % sentence(5) for _ in range(6)) + "</ul>")
        parts.append("<table><tr><th>Quarter</th><th>Revenue</th><th>Cost</th><th>Margin</th></tr>"
                     + "".join("<tr><td>Q%d</td><td>%d</td><td>%d</td><td>%d%%</td></tr>"
                               % (q, rng.randint(100, 999), rng.randint(50, 500), rng.randint(1, 60))
                               for q in range(1, 5)) + "</table>")
parts.append("</body></html>")
open(out, "w").write("\n".join(parts))
PY
}

# print_html HTML PDF: Chromium's print of the page, with a profile of its own.
print_html() {
  local profile
  profile=$(mktemp -d)
  chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" --no-pdf-header-footer \
    --print-to-pdf="$2" "file://$1" > "$profile.log" 2>&1 || { cat "$profile.log" >&2; return 1; }
  rm -rf "$profile" "$profile.log"
}

# with_object_streams PDF: PDF re-saved beside it as NAME-objstm.pdf, as optimisers save.
with_object_streams() {
  qpdf --object-streams=generate "$1" "${1%.pdf}-objstm.pdf" || [ $? -eq 3 ]
}

build_browser() {
  [ -f "$corpus/browser/.complete" ] && return 0
  local html=$work/html
  mkdir -p "$corpus/browser" "$html"
  generate table "$html/table.html" 12000
  generate report "$html/report.html" 300
  print_html "$html/table.html" "$corpus/browser/table.pdf" &
  print_html "$html/report.html" "$corpus/browser/report.pdf"
  wait $!
  with_object_streams "$corpus/browser/table.pdf"
  with_object_streams "$corpus/browser/report.pdf"
  touch "$corpus/browser/.complete"
}

build_office() {
  [ -f "$corpus/office/.complete" ] && return 0
  local html=$work/html profile
  mkdir -p "$corpus/office" "$html"
  generate report "$html/document.html" 220
  profile=$(mktemp -d)
  soffice -env:UserInstallation="file://$profile" --headless --infilter="HTML (StarWriter)" \
    --convert-to 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}' \
    --outdir "$corpus/office" "$html/document.html" > /dev/null 2>&1
  rm -rf "$profile"
  [ -s "$corpus/office/document.pdf" ] || { echo "LibreOffice wrote no document.pdf" >&2; return 1; }
  with_object_streams "$corpus/office/document.pdf"
  touch "$corpus/office/.complete"
}

# Scans of SCAN_PAGES (default 60) pages each. Dense: consecutive pages of running text and code
# from the middle of the LaTeX sources; sparse: the pages of three manuals with the least text
# on them (but some): title pages, ends of chapters, short examples.
build_scans() {
  [ -f "$corpus/scans/.complete" ] && return 0
  local count=${SCAN_PAGES:-60} pick=$work/pick manual
  mkdir -p "$corpus/scans" "$pick"
  for manual in base-source2e l3kernel-interface3 hyperref-hyperref; do
    pdftotext "$corpus/tex/$manual.pdf" - | awk -v m="$manual" -v RS='\f' \
      '{ n = gsub(/[^[:space:]]/, "&"); print n, m, NR }'
  done > "$pick/chars"
  awk -v n="$count" '$2 == "base-source2e" && $3 > 300 && $3 <= 300 + n' "$pick/chars" > "$pick/dense"
  awk '$1 >= 20' "$pick/chars" | sort -n | awk -v n="$count" 'NR <= n' > "$pick/sparse"
  local kind mode flag
  for kind in dense sparse; do
    for mode in colour grey; do
      flag=""
      [ "$mode" = grey ] && flag=-gray
      export raster_from=$corpus/tex raster_to=$pick/$kind-$mode raster_flag=$flag
      mkdir -p "$raster_to"
      sort -k2,2 -k3,3n "$pick/$kind" | awk '{ printf "%s %s %04d\n", $2, $3, NR }' |
        xargs -P "$jobs" -L 1 bash -c 'pdftoppm -r 300 -jpeg $raster_flag -f "$1" -l "$1" \
          -singlefile "$raster_from/$0.pdf" "$raster_to/$2"'
      img2pdf -o "$corpus/scans/$kind-$mode.pdf" "$raster_to"/*.jpg
    done
  done
  touch "$corpus/scans/.complete"
}

build_tex
build_browser
build_office
build_scans

mapfile -t tex < <(find "$corpus/tex" -name '*.pdf' -printf '%s %p\n' | sort -n | cut -d' ' -f2-)
if [ "$subset" -gt 0 ] && [ "$subset" -lt ${#tex[@]} ]; then
  picked=()
  for ((i = 0; i < subset; i++)); do
    picked+=("${tex[$((subset > 1 ? i * (${#tex[@]} - 1) / (subset - 1) : ${#tex[@]} - 1))]}")
  done
  tex=("${picked[@]}")
fi
mapfile -t others < <(find "$corpus/browser" "$corpus/office" "$corpus/scans" -name '*.pdf' | sort)
files=("${tex[@]}" "${others[@]}")

# --- from here on a failing tool is a row of the table, never the end of the run -----------
set +e +o pipefail

# One row a tool and file, tab-separated:
#   tool file status ours-seconds peer-seconds ours-bytes peer-bytes n1 n2 text
# n1/n2 are the images recompressed/seen for compress, the page objects of other pages/parts
# for split; text is a failure's message or a note.
export cli invoke work corpus split_parts gs_max_pages

json_string() {
  local text=${1//\\/\\\\}
  printf '"%s"' "${text//\"/\\\"}"
}

run_file() {
  local in=$1 name=${1#"$corpus"/}
  local tmp=$work/tmp/${name//\//_} rows=$work/rows/${name//\//_}.tsv
  rm -rf "$tmp"
  mkdir -p "$tmp"
  : > "$rows"
  local elapsed status pages="" bytes got
  bytes=$(stat -c %s "$in")
  row() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$name" "$2" "$3" "$4" "$5" \
    "$6" "$7" "$8" "$9" >> "$rows"; }
  # Runs COMMAND with its output in $tmp/out and $tmp/err; sets elapsed; keeps its status.
  timed() {
    local start end code
    start=$(now)
    "$@" > "$tmp/out" 2> "$tmp/err"
    code=$?
    end=$(now)
    elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    return $code
  }
  # The message of the last command: the answer's "error", else its last line on stderr.
  why() {
    local text
    text=$(sed -n 's/^{"error":"\(.*\)"}$/\1/p' "$tmp/out" | tail -n 1)
    [ -n "$text" ] || text=$(grep -v '^[[:space:]]*$' "$tmp/err" | tail -n 1)
    [ -n "$text" ] || text="exit status $1, no message"
    printf '%s' "$text" | tr '\t\n' '  ' | cut -c1-240
  }
  # output_check OUT: empty when OUT passes qpdf --check with the input's page count (an
  # unchanged copy of the input, as compress keeps a file it cannot make smaller, passes).
  output_check() {
    [ -s "$1" ] || { echo "no output"; return; }
    cmp -s "$in" "$1" && return
    qpdf --check "$1" > /dev/null 2>&1 || [ $? -eq 3 ] || { echo "output fails qpdf --check"; return; }
    local out_pages
    out_pages=$(qpdf --show-npages "$1" 2> /dev/null)
    [ -z "$pages" ] || [ "$out_pages" = "$pages" ] || echo "output has $out_pages pages of $pages"
  }
  write_tool() { # TOOL COMMAND...: a tool that writes $tmp/o.pdf with the input's pages
    local tool=$1
    shift
    rm -f "$tmp/o.pdf"
    if timed "$@"; then
      local problem
      problem=$(output_check "$tmp/o.pdf")
      if [ -z "$problem" ]; then
        row "$tool" ok "$elapsed" "" "$(stat -c %s "$tmp/o.pdf")" "" "" "" ""
      else
        row "$tool" fail "$elapsed" "" "" "" "" "" "$problem"
      fi
    else
      status=$?
      row "$tool" fail "$elapsed" "" "" "" "" "" "$(why $status)"
    fi
  }
  count_check() { # TOOL GOT [EXPECTED]: the pages a tool gave against qpdf's (or EXPECTED)
    local expected=${3-$pages}
    if [ -z "$2" ]; then
      row "$1" fail "$elapsed" "" "" "" "" "" "no page count in the answer"
    elif [ -n "$expected" ] && [ "$2" != "$expected" ]; then
      row "$1" fail "$elapsed" "" "" "" "" "" "$2 pages, expected $expected"
    else
      row "$1" ok "$elapsed" "" "" "" "" "" ""
    fi
  }

  # The reference: the files that qpdf opens and counts the pages of.
  if timed qpdf --show-npages "$in"; then
    pages=$(cat "$tmp/out")
    row "qpdf reads" ok "$elapsed" "" "$bytes" "" "$pages" "" ""
  else
    row "qpdf reads" fail "$elapsed" "" "$bytes" "" "" "" "$(grep -v '^$' "$tmp/err" | head -n 1 | cut -c1-240)"
  fi

  local path
  path=$(json_string "$in")
  if timed "$cli" analyze "$in"; then
    count_check analyze "$(sed -n 's/^ *"pages": *\([0-9]*\),*$/\1/p' "$tmp/out")"
  else
    status=$?
    row analyze fail "$elapsed" "" "" "" "" "" "$(why $status)"
  fi
  local counted=""
  if timed "$invoke" pdf_page_count "{\"path\":$path}"; then
    counted=$(sed -n 's/^{"ok":\([0-9]*\)}$/\1/p' "$tmp/out")
    count_check "page count" "$counted"
  else
    status=$?
    row "page count" fail "$elapsed" "" "" "" "" "" "$(why $status)"
  fi
  if timed "$invoke" pdf_page_previews "{\"path\":$path}"; then
    local n=${pages:-$counted}
    [ -n "$n" ] && [ "$n" -gt 80 ] && n=80
    count_check previews "$(grep -o '"page":' "$tmp/out" | wc -l)" "$n"
  else
    status=$?
    row previews fail "$elapsed" "" "" "" "" "" "$(why $status)"
  fi

  # Compression at each profile, against Ghostscript's /ebook on the same file.
  local gs_seconds="" gs_bytes=""
  if { [[ $name == scans/* ]] || [ "${pages:-0}" -le "$gs_max_pages" ]; } &&
    timed gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
    -sOutputFile="$tmp/gs.pdf" "$in" && [ -s "$tmp/gs.pdf" ]; then
    gs_seconds=$elapsed
    gs_bytes=$(stat -c %s "$tmp/gs.pdf")
  fi
  rm -f "$tmp/gs.pdf"
  local profile
  for profile in high balanced smallest; do
    rm -f "$tmp/o.pdf"
    if timed "$cli" compress "$in" "$tmp/o.pdf" "$profile"; then
      local problem images
      problem=$(output_check "$tmp/o.pdf")
      images=$(sed -n 's/.*(images \([0-9]*\)\/\([0-9]*\),.*/\1\t\2/p' "$tmp/out" | tail -n 1)
      [ -n "$images" ] || images=$'\t'
      if [ -z "$problem" ]; then
        row "compress $profile" ok "$elapsed" "$gs_seconds" "$(stat -c %s "$tmp/o.pdf")" \
          "$gs_bytes" "${images%$'\t'*}" "${images#*$'\t'}" ""
      else
        row "compress $profile" fail "$elapsed" "" "" "" "" "" "$problem"
      fi
    else
      status=$?
      row "compress $profile" fail "$elapsed" "" "" "" "" "" "$(why $status)"
    fi
  done

  write_tool number "$cli" number "$in" "$tmp/o.pdf"
  write_tool watermark "$cli" watermark "$in" "$tmp/o.pdf" DRAFT
  write_tool sanitize "$cli" sanitize "$in" "$tmp/o.pdf"
  rm -f "$tmp/o.pdf"

  # Split into up to SPLIT_PARTS parts of K pages, as `qpdf --split-pages=K` splits.
  local total=${pages:-$counted}
  if [ -z "$total" ] || [ "$total" -eq 0 ]; then
    row split fail "" "" "" "" "" "" "no page count to split by"
  else
    local parts=$((total < split_parts ? total : split_parts)) size ranges
    size=$(((total + parts - 1) / parts))
    ranges=$(awk -v n="$total" -v k="$size" 'BEGIN {
      printf "["; for (p = 1; p <= n; p += k) { printf "%s[", (p > 1 ? "," : "")
      for (q = p; q < p + k && q <= n; q++) printf "%s%d", (q > p ? "," : ""), q; printf "]" }
      printf "]" }')
    mkdir -p "$tmp/split" "$tmp/qpdf-split"
    if timed "$invoke" split_pdf "{\"path\":$path,\"outputDir\":$(json_string "$tmp/split"),\"ranges\":$ranges}"; then
      local ours=$elapsed ours_bytes peer="" peer_bytes="" leaks
      ours_bytes=$(cat "$tmp"/split/*.pdf | wc -c)
      leaks=$(foreign_pages "$tmp"/split/*.pdf)
      if timed qpdf --split-pages="$size" "$in" "$tmp/qpdf-split/part.pdf" || [ $? -eq 3 ]; then
        peer=$elapsed
        peer_bytes=$(cat "$tmp"/qpdf-split/*.pdf | wc -c)
      fi
      row split ok "$ours" "$peer" "$ours_bytes" "$peer_bytes" "$leaks" "$(ls "$tmp"/split | wc -l)" ""
    else
      status=$?
      row split fail "$elapsed" "" "" "" "" "" "$(why $status)"
    fi
    rm -rf "$tmp/split" "$tmp/qpdf-split"
  fi

  if [[ $name == scans/* ]]; then
    if timed "$cli" export-scans "$in" "$tmp/export"; then
      local exported
      exported=$(grep -c . "$tmp/out")
      if [ -n "$pages" ] && [ "$exported" != "$pages" ]; then
        row export-scans fail "$elapsed" "" "" "" "" "" "$exported of $pages pages exported"
      else
        row export-scans ok "$elapsed" "" "$(cat "$tmp"/export/* | wc -c)" "" "" "" ""
      fi
    else
      status=$?
      row export-scans fail "$elapsed" "" "" "" "" "" "$(why $status)"
    fi
  fi
  rm -rf "$tmp"
}

# foreign_pages PART...: how many page objects the first, the middle and the last part hold
# beyond their own pages (reading every part of a document whose parts each hold all its
# pages takes minutes, and a part holds another's pages because all do).
foreign_pages() {
  python3 - "$@" << 'PY'
import json, subprocess, sys
parts = sys.argv[1:]
extra = 0
for part in sorted({parts[0], parts[len(parts) // 2], parts[-1]}):
    run = subprocess.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", part],
                         capture_output=True)
    try:
        data = json.loads(run.stdout)
    except ValueError:
        continue
    objects = data["qpdf"][1]
    page_objects = sum(1 for value in objects.values()
                       if isinstance(value.get("value"), dict)
                       and value["value"].get("/Type") == "/Page")
    extra += max(0, page_objects - len(data["pages"]))
print(extra)
PY
}

# run_merge NUMBER FILE...: one merge of the files against qpdf --empty --pages.
run_merge() {
  local group=$1
  shift
  local tmp=$work/tmp/merge-$group rows=$work/rows/merge-$group.tsv
  local name="group $group: $# files from ${1#"$corpus"/}"
  local paths="" file pages=0 start end ours status
  mkdir -p "$tmp"
  for file in "$@"; do
    paths+="${paths:+,}$(json_string "$file")"
    pages=$((pages + $(qpdf --show-npages "$file" 2> /dev/null || echo 0)))
  done
  start=$(now)
  "$invoke" merge_pdfs "{\"paths\":[$paths],\"outputDir\":$(json_string "$tmp"),\"filename\":\"ours.pdf\"}" \
    > "$tmp/out" 2> "$tmp/err"
  status=$?
  end=$(now)
  ours=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  if [ $status -ne 0 ]; then
    local text
    text=$(sed -n 's/^{"error":"\(.*\)"}$/\1/p' "$tmp/out" | cut -c1-240)
    printf 'merge\t%s\tfail\t%s\t\t\t\t\t\t%s\n' "$name" "$ours" "${text:-exit status $status}" >> "$rows"
  else
    local got peer
    got=$(qpdf --show-npages "$tmp/ours.pdf" 2> /dev/null)
    start=$(now)
    qpdf --empty --pages "$@" -- "$tmp/peer.pdf" > /dev/null 2>&1
    end=$(now)
    peer=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ "$got" = "$pages" ]; then
      printf 'merge\t%s\tok\t%s\t%s\t%s\t%s\t\t\t\n' "$name" "$ours" "$peer" \
        "$(stat -c %s "$tmp/ours.pdf")" "$(stat -c %s "$tmp/peer.pdf" 2> /dev/null)" >> "$rows"
    else
      printf 'merge\t%s\tfail\t%s\t\t\t\t\t\t%s\n' "$name" "$ours" \
        "merged file has ${got:-no} pages of $pages" >> "$rows"
    fi
  fi
  rm -rf "$tmp"
}
export -f run_file foreign_pages run_merge json_string now

start=$(now)
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 1 bash -c 'run_file "$0"'

# Merge: the files that qpdf reads, MERGE_GROUP at a time in corpus order (a single file left
# at the end joins the group before it).
mapfile -t readable < <(cat "$work"/rows/*.tsv | awk -F '\t' '$1 == "qpdf reads" && $3 == "ok" { print $2 }' |
  sort | sed "s|^|$corpus/|")
for ((i = 0; i < ${#readable[@]}; i += merge_group)); do
  group=("${readable[@]:i:merge_group}")
  [ $((${#readable[@]} - i - merge_group)) -eq 1 ] && group+=("${readable[-1]}") && i=$((i + 1))
  run_merge $((i / merge_group + 1)) "${group[@]}" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
done
wait

# One batch of every file at BATCH_PROFILE, as the desktop program runs it.
batch_args=$work/batch.json
{
  printf '{"paths":['
  for ((i = 0; i < ${#files[@]}; i++)); do printf '%s%s' "$([ $i -gt 0 ] && echo ,)" "$(json_string "${files[$i]}")"; done
  printf '],"outputDir":%s,"quality":"%s","preserveEncryption":false,"preserveStructure":false}' \
    "$(json_string "$work/tmp/batch")" "$batch_profile"
} > "$batch_args"
batch_start=$(now)
"$invoke" compress_pdfs - < "$batch_args" 2> "$work/batch.err" | tail -n 1 > "$work/batch.out"
batch_end=$(now)
python3 - "$work/batch.out" "$corpus/" "$batch_profile" \
  "$(awk -v a="$batch_start" -v b="$batch_end" 'BEGIN { printf "%.3f", b - a }')" \
  > "$work/rows/batch.tsv" << 'PY'
import json, sys
answer_path, corpus, profile, seconds = sys.argv[1:]
try:
    answer = json.load(open(answer_path))
except ValueError:
    answer = {}
if "ok" not in answer:
    print("batch %s\tall files\tfail\t%s\t\t\t\t\t\t%s" % (profile, seconds,
          answer.get("error", "no answer")))
    sys.exit()
for result in answer["ok"]:
    name = result["inputPath"][len(corpus):]
    ok = "ok" if result["success"] else "fail"
    text = "" if result["success"] else (result.get("error") or "").replace("\t", " ")[:240]
    print("batch %s\t%s\t%s\t\t\t%s\t\t%s\t%s\t%s" % (profile, name, ok,
          result.get("outputBytes") or "", result.get("imagesProcessed", ""),
          result.get("imagesSeen", ""), text))
print("batch %s\t(wall time)\tnote\t%s\t\t\t\t\t\t" % (profile, seconds))
PY
rm -rf "$work/tmp/batch"

# Every page of a file its own part, as the split screen does by default, against
# qpdf --split-pages: a tagged office document and a pdfTeX manual with bookmarks (224 pages).
split_every_page() {
  local in=$1 name=${1#"$corpus"/} tmp=$work/tmp/every-page pages ranges start end ours peer
  rm -rf "$tmp"
  mkdir -p "$tmp/ours" "$tmp/peer"
  pages=$(qpdf --show-npages "$in" 2> /dev/null) || return 0
  ranges=$(seq -s '],[' 1 "$pages")
  sync
  start=$(now)
  "$invoke" split_pdf "{\"path\":$(json_string "$in"),\"outputDir\":$(json_string "$tmp/ours"),\"ranges\":[[$ranges]]}" \
    > "$tmp/out" 2>&1
  local status=$?
  end=$(now)
  ours=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  sync
  start=$(now)
  qpdf --split-pages "$in" "$tmp/peer/part.pdf" > /dev/null 2>&1
  end=$(now)
  peer=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  if [ $status -ne 0 ]; then
    printf 'split every page\t%s\tfail\t%s\t%s\t\t\t\t\t%s\n' "$name" "$ours" "$peer" \
      "$(sed -n 's/^{"error":"\(.*\)"}$/\1/p' "$tmp/out" | cut -c1-240)"
  else
    printf 'split every page\t%s\tok\t%s\t%s\t%s\t%s\t%s\t%s\t\n' "$name" "$ours" "$peer" \
      "$(cat "$tmp"/ours/*.pdf | wc -c)" "$(cat "$tmp"/peer/*.pdf | wc -c)" \
      "$(foreign_pages "$tmp"/ours/*.pdf)" "$(ls "$tmp/ours" | wc -l)"
  fi
  rm -rf "$tmp"
}
for document in "$corpus/office/document.pdf" "$corpus/tex/babel-babel.pdf"; do
  [ -f "$document" ] && split_every_page "$document"
done > "$work/rows/split-every-page.tsv"
end=$(now)

# --- the table ----------------------------------------------------------------------------
cat "$work"/rows/*.tsv > "$work/results.tsv"
awk -F '\t' -v total_files=${#files[@]} -v seconds="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')" '
  function peer_of(tool) {
    if (tool ~ /^compress/) return "gs /ebook"
    if (tool == "split" || tool == "split every page") return "qpdf --split-pages"
    if (tool == "merge") return "qpdf --empty --pages"
    return ""
  }
  $1 == "qpdf reads" { if ($3 == "ok") reads[$2] = 1; else unread[$2] = 1 }
  { rows[NR] = $0; tool[NR] = $1; file[NR] = $2; status[NR] = $3 }
  $3 != "note" && !($1 in seen) { seen[$1] = 1; order[++tools] = $1 }
  END {
    n = 0; for (f in reads) n++
    printf "files: %d; files that qpdf reads (the reference set): %d\n", total_files, n
    for (f in unread) printf "  qpdf does not read %s\n", f
    print ""
    printf "%-20s %5s %6s %6s %9s %9s %6s %11s %11s  %s\n", "tool", "ok", "of", "failed",
      "ours (s)", "peer (s)", "ratio", "ours bytes", "peer bytes", "peer"
    for (t = 1; t <= tools; t++) {
      name = order[t]
      if (name == "qpdf reads") continue
      ok = 0; of = 0; failed = 0; ours = 0; peer = 0; ob = 0; pb = 0; paired = 0
      for (i = 1; i <= NR; i++) {
        if (tool[i] != name) continue
        split(rows[i], v, "\t")
        if (v[3] == "note") continue
        if (name == "merge" || name == "split every page" || (v[2] in reads)) of++
        if (v[3] == "ok") { if (name == "merge" || name == "split every page" || (v[2] in reads)) ok++ }
        else failed++
        if (v[3] == "ok" && v[5] != "") { ours += v[4]; peer += v[5]; ob += v[6]; pb += v[7]; paired++ }
      }
      if (paired)
        printf "%-20s %5d %6d %6d %9.2f %9.2f %6.2f %11d %11d  %s\n", name, ok, of, failed, ours,
          peer, ours / peer, ob, pb, peer_of(name)
      else
        printf "%-20s %5d %6d %6d %9s %9s %6s %11s %11s\n", name, ok, of, failed, "", "", "", "", ""
    }
    print ""
    print "ratio and bytes: summed over the files where both ours and the peer succeeded"
    print ""
    print "failures:"
    for (i = 1; i <= NR; i++) {
      split(rows[i], v, "\t")
      if (v[3] == "fail" && v[1] != "qpdf reads")
        printf "  %-18s %-40s %s%s\n", v[1], v[2], v[10], (v[2] in reads || v[1] == "merge" ? "" : " (qpdf does not read it either)")
    }
    print ""
    print "scans: images recompressed / images seen"
    for (i = 1; i <= NR; i++) {
      split(rows[i], v, "\t")
      if (v[2] ~ /^scans\// && (v[1] ~ /^compress/ || v[1] ~ /^batch/))
        printf "  %-18s %-26s %s\n", v[1], v[2], (v[3] == "ok" ? v[8] " / " v[9] : "failed")
    }
    print ""
    print "split (the parts of each file against qpdf'\''s):"
    leaks = 0; files_leaking = 0; ob = 0; pb = 0; ours = 0; peer = 0
    for (i = 1; i <= NR; i++) {
      split(rows[i], v, "\t")
      if (v[1] != "split" || v[3] != "ok" || v[5] == "") continue
      ob += v[6]; pb += v[7]; ours += v[4]; peer += v[5]
      if (v[8] > 0) { leaks += v[8]; files_leaking++ }
    }
    if (pb > 0) {
      printf "  all files: parts %.2fx the size of qpdf'\''s (goal <= 1.5: %s), %.2fx its time (goal <= 2: %s)\n",
        ob / pb, (ob <= 1.5 * pb ? "met" : "NOT met"), ours / peer, (ours <= 2 * peer ? "met" : "NOT met")
      printf "  page objects of another page in a part: %d in %d files (goal 0: %s)\n", leaks,
        files_leaking, (leaks == 0 ? "met" : "NOT met")
    }
    for (i = 1; i <= NR; i++) {
      split(rows[i], v, "\t")
      if (v[1] != "split every page") continue
      if (v[3] != "ok") { printf "  every page of %s: failed: %s\n", v[2], v[10]; continue }
      printf "  every page of %s: %d parts, %d bytes against %d (%.2fx, goal <= 1.5: %s), %.2f s against %.2f (%.2fx, goal <= 2: %s), page objects of another page: %d\n",
        v[2], v[9], v[6], v[7], v[6] / v[7], (v[6] <= 1.5 * v[7] ? "met" : "NOT met"), v[4], v[5],
        v[4] / v[5], (v[4] <= 2 * v[5] ? "met" : "NOT met"), v[8]
    }
    for (i = 1; i <= NR; i++) {
      split(rows[i], v, "\t")
      if (v[3] == "note") printf "\n%s of every file: %.1f s\n", v[1], v[4]
    }
    printf "\nsuite run time: %d s\n", seconds
  }' "$work/results.tsv"
