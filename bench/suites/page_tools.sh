#!/usr/bin/env bash
# Page tools against qpdf's own command line on the same inputs, in the same run:
#   merge      20 real manuals (Debian documentation packages) into one PDF
#   select     a 790-page manual with 10 pages deleted
#   number     page numbers on a 500-page manual (peer: qpdf overlaying a one-page stamp)
#   split      every page of a 5,000-page file into a file of its own, as the split screen
#              does by default (peer: qpdf --split-pages): bare pages, and pages of one line of
#              text in a shared font
#   keep one   page 1 of a 516-page pdfTeX manual with bookmarks and named destinations, and of
#              a 220-page tagged office document (structure tree, links to headings, outline)
#   tagged     every page of that tagged document split into a file of its own
# A second table shows what those selections and splits write: bytes against qpdf's, and how
# many page objects the files hold beyond the pages they show (a page left out that something
# still refers to would be written whole; the goal is 0).
# Each job runs RUNS times (default 5), ours and the peer alternately; the table shows medians
# of wall-clock seconds, process start included.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/lib/corpus.sh"
source "$here/lib/timing.sh"
build=${BUILD:-"$here/../build"}
bench_tool="$build/bench/page_tools_bench"
cli="$build/tarnwick-cli"
runs=${RUNS:-5}
bash "$here/../scripts/setup.sh" "$here/debian-packages.txt"
for program in "$bench_tool" "$cli" "$(command -v qpdf)"; do
  [ -x "$program" ] || { echo "missing $program: build with 'make build' first" >&2; exit 1; }
done

corpus="$BENCH_CORPUS/page_tools"
fetch_package_files pari-doc "$corpus/manuals" '*/doc/*.pdf'
fetch_package_files glpk-doc "$corpus/manuals" '*/glpk-doc/*.pdf'
fetch_package_files asymptote-doc "$corpus/manuals" '*/doc/asymptote/*.pdf'
fetch_package_files gnutls-doc "$corpus/big" '*/gnutls.pdf'
mapfile -t manuals < <(find "$corpus/manuals" -name "*.pdf" -size +10k | LC_ALL=C sort | head -n 20)
[ ${#manuals[@]} -eq 20 ] || { echo "expected 20 manuals, found ${#manuals[@]}" >&2; exit 1; }
fetch_package_files texlive-latex-base-doc "$corpus/tex" '*/hyperref/hyperref.pdf'
big="$corpus/big/gnutls.pdf"
big500="$corpus/big/gnutls-500.pdf"
[ -f "$big500" ] || qpdf --empty --pages "$big" 1-500 -- "$big500"
stamp="$corpus/stamp.pdf"
[ -f "$stamp" ] || python3 - "$stamp" <<'PY'
import sys
content = b"BT /F1 9 Tf 0.35 0.35 0.35 rg 36 22 Td (1 / 500) Tj ET"
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
    b" /Resources << /Font << /F1 5 0 R >> >> >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
]
out = b"%PDF-1.4\n"
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
table = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)
open(sys.argv[1], "wb").write(out)
PY

# 5,000 pages: bare ones, and ones that each draw their number in one shared font.
pages_bare="$corpus/pages-5000-bare.pdf"
pages_text="$corpus/pages-5000-text.pdf"
[ -f "$pages_text" ] || python3 - "$pages_bare" "$pages_text" <<'PY'
import sys
def write(path, count, text):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for page in range(1, count + 1):
        kids.append(b"%d 0 R" % (len(objects) + 1))
        if not text:
            objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
            continue
        content = b"BT /F1 24 Tf 72 720 Td (Page %d) Tj ET" % page
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                       b" /Resources << /Font << /F1 3 0 R >> >> >>" % (len(objects) + 2))
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % count
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, table)
    open(path, "wb").write(out)
write(sys.argv[1], 5000, False)
write(sys.argv[2], 5000, True)
PY

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# 220 pages written by an office suite as tagged PDF: a heading, a table, a list and links to
# other chapters' headings on every page, so that the structure tree, the outline and the links
# reach every page.
tagged="$corpus/tagged-220.pdf"
[ -f "$tagged" ] || {
  python3 - "$out/tagged.html" <<'PY'
import sys
pages = 220
parts = ["<html><head><meta charset='utf-8'><title>Tagged report</title></head><body>"]
for n in range(1, pages + 1):
    brk = "" if n == 1 else " style='page-break-before: always'"
    parts.append(f"<h1 id='ch{n}'{brk}>Chapter {n}</h1><h2>Section {n}.1</h2>")
    parts.append("<p>" + " ".join(f"Text of chapter {n}, sentence {k}." for k in range(12)) + "</p>")
    targets = [((n * 7 + j * 31) % pages) + 1 for j in range(3)]
    parts.append("<p>See " + ", ".join(f"<a href='#ch{t}'>chapter {t}</a>" for t in targets) + ".</p>")
    parts.append("<table border='1'><tr><th>Item</th><th>Value</th><th>Note</th></tr>")
    parts += [f"<tr><td>Item {n}.{r}</td><td>{n * r}</td><td>Row {r}</td></tr>" for r in range(6)]
    parts.append("</table><ul>" + "".join(f"<li>Point {n}.{k}</li>" for k in range(4)) + "</ul>")
parts.append("</body></html>")
open(sys.argv[1], "w").write("\n".join(parts))
PY
  profile="-env:UserInstallation=file://$out/office-profile"
  soffice "$profile" --headless --infilter="HTML (StarWriter)" --convert-to odt \
    --outdir "$out" "$out/tagged.html" > /dev/null 2>&1
  soffice "$profile" --headless --convert-to \
    'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}' \
    --outdir "$out" "$out/tagged.odt" > /dev/null 2>&1
  mv "$out/tagged.pdf" "$tagged"
}
manual="$corpus/tex/hyperref.pdf"

# Each split writes into a fresh folder, removed between runs.
split_ours() { "$bench_tool" split "$1" "$out/parts"; }
split_peer() { mkdir "$out/parts" && qpdf --split-pages "$1" "$out/parts/part.pdf"; }

# Before each run: no output of the run before, and nothing of it still waiting to be written
# (a run that flushes the disk would otherwise pay for the one before).
clean() {
  rm -rf "$out"/*.pdf "$out/parts"
  sync
}

# Seconds taken by one run of the command; fails when the command fails.
seconds() {
  local start end
  start=$(now)
  if ! "$@" > /dev/null 2> "$out/err"; then
    echo "failed: $*" >&2
    cat "$out/err" >&2
    return 1
  fi
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

# compare JOB -- OUR COMMAND... -- PEER COMMAND...
compare() {
  local job=$1
  shift 2
  local ours=() peer=() in_peer=0 word
  for word in "$@"; do
    if [ "$word" = "--peer--" ]; then in_peer=1; continue; fi
    if [ $in_peer -eq 0 ]; then ours+=("$word"); else peer+=("$word"); fi
  done
  local our_times=() peer_times=() i
  for ((i = 0; i < runs; i++)); do
    clean
    our_times+=("$(seconds "${ours[@]}")")
    clean
    peer_times+=("$(seconds "${peer[@]}")")
  done
  local our_median peer_median
  our_median=$(median "${our_times[@]}")
  peer_median=$(median "${peer_times[@]}")
  awk -v j="$job" -v o="$our_median" -v p="$peer_median" \
    'BEGIN { printf "%-28s %9.3f %9.3f %7.2f\n", j, o, p, o / p }'
}

pages_kept="2-400,410-790"
printf '%-28s %9s %9s %7s\n' "job" "ours (s)" "peer (s)" "ratio"
compare "merge 20 manuals" -- \
  "$bench_tool" merge "$out/ours.pdf" "${manuals[@]}" --peer-- \
  qpdf --empty --pages "${manuals[@]}" -- "$out/peer.pdf"
compare "select 780 of 790 pages" -- \
  "$bench_tool" select "$big" "$out/ours.pdf" "$pages_kept" --peer-- \
  qpdf --empty --pages "$big" "$pages_kept" -- "$out/peer.pdf"
compare "number 500 pages" -- \
  "$cli" number "$big500" "$out/ours.pdf" --peer-- \
  qpdf "$big500" --overlay "$stamp" --repeat=1 -- "$out/peer.pdf"
compare "split 5,000 bare pages" -- split_ours "$pages_bare" --peer-- split_peer "$pages_bare"
compare "split 5,000 pages of text" -- split_ours "$pages_text" --peer-- split_peer "$pages_text"
compare "keep one of 516 (tex manual)" -- \
  "$bench_tool" select "$manual" "$out/ours.pdf" 1 --peer-- \
  qpdf --empty --pages "$manual" 1 -- "$out/peer.pdf"
compare "keep one of 220 (tagged)" -- \
  "$bench_tool" select "$tagged" "$out/ours.pdf" 1 --peer-- \
  qpdf --empty --pages "$tagged" 1 -- "$out/peer.pdf"
compare "split 220 tagged pages" -- split_ours "$tagged" --peer-- split_peer "$tagged"

# Page objects of a written file beyond the pages its page tree shows.
extra_pages() {
  local objects shown
  objects=$(qpdf --qdf --object-streams=disable "$1" - 2> /dev/null |
    grep -acE '/Type /Page( |$|>|/)' || true)
  shown=$(qpdf --show-npages "$1")
  echo $((objects - shown))
}

# sizes JOB OURS PEER: the bytes of our files and the peer's (a file or a folder of parts), and
# the page objects of ours beyond the pages they show.
sizes() {
  local job=$1 ours=$2 peer=$3 ours_bytes peer_bytes extra=0 file
  ours_bytes=$(du -sb "$ours" | cut -f1)
  peer_bytes=$(du -sb "$peer" | cut -f1)
  while IFS= read -r file; do
    extra=$((extra + $(extra_pages "$file")))
  done < <(find "$ours" -name '*.pdf')
  awk -v j="$job" -v o="$ours_bytes" -v p="$peer_bytes" -v e="$extra" \
    'BEGIN { printf "%-28s %11d %11d %7.2f %6d\n", j, o, p, o / p, e }'
}

echo
printf '%-28s %11s %11s %7s %6s\n' "written" "ours (B)" "peer (B)" "ratio" "extra"
clean
"$bench_tool" select "$manual" "$out/ours.pdf" 1 > /dev/null
qpdf --empty --pages "$manual" 1 -- "$out/peer.pdf"
sizes "keep one of 516 (tex manual)" "$out/ours.pdf" "$out/peer.pdf"
clean
"$bench_tool" select "$tagged" "$out/ours.pdf" 1 > /dev/null
qpdf --empty --pages "$tagged" 1 -- "$out/peer.pdf"
sizes "keep one of 220 (tagged)" "$out/ours.pdf" "$out/peer.pdf"
clean
split_ours "$tagged" > /dev/null
mv "$out/parts" "$out/ours-parts"
split_peer "$tagged"
sizes "split 220 tagged pages" "$out/ours-parts" "$out/parts"
rm -rf "$out/ours-parts"
