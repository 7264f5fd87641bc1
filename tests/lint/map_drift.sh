#!/usr/bin/env bash
# The map check (scripts/check-map.py) against small trees: a tree that keeps to the map passes,
# and each kind of drift fails with a line that names it.
# Usage: map_drift.sh CHECK_MAP WORK_FOLDER
set -euo pipefail
check=$1
work=$2

# A small tree that keeps every rule.
make_tree() {
  local root=$1
  rm -rf "$root"
  mkdir -p "$root/docs" "$root/src/engine/detail" "$root/src/engine/include/engine"
  printf '# T\nThe engine is `src/engine/pdf_compress.cpp`.\n' > "$root/README.md"
  printf '# C\nAdapters are in `src/engine/detail/`.\n' > "$root/CONTRIBUTING.md"
  cat > "$root/docs/architecture.md" << 'EOF'
| # | file | what happens there |
|---|---|---|
| 1 | `src/engine/pdf_compress.cpp` | `compress_pdf` calls `open_document` (`detail/open.h`) |
EOF
  printf '#include "detail/open.h"\nvoid compress_pdf() { open_document(); }\n' \
    > "$root/src/engine/pdf_compress.cpp"
  printf '#include <qpdf/QPDF.hh>\nnamespace tarnwick::engine::detail {\nvoid open_document();\n}  // namespace tarnwick::engine::detail\n' \
    > "$root/src/engine/detail/open.h"
}

failures=0
# expect NAME WANTED EDIT: the check fails on the tree after EDIT (run in it), printing WANTED.
expect() {
  local name=$1 wanted=$2 edit=$3 root="$work/$1" output status=0
  make_tree "$root"
  (cd "$root" && eval "$edit")
  output=$("$check" "$root" 2>&1) || status=$?
  if [[ $status -eq 0 || "$output" != *"$wanted"* ]]; then
    echo "$name: expected a failure naming \"$wanted\", got status $status:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

make_tree "$work/clean"
if ! "$check" "$work/clean"; then
  echo "the tree that keeps every rule fails the check"
  failures=$((failures + 1))
fi

expect missing_path 'src/engine/gone.cpp does not exist' \
  "printf 'See \`src/engine/gone.cpp\`.\n' >> README.md"
expect name_in_wrong_file 'names `decoded_budget`, which none of its files holds' \
  "sed -i 's/calls \`open_document\`/calls \`decoded_budget\`/' docs/architecture.md"
expect private_code_outside_detail 'declares namespace tarnwick::pdf_compress' \
  "sed -i 's/tarnwick::engine::detail/tarnwick::pdf_compress/' src/engine/detail/open.h"
expect library_outside_adapter 'src/engine/pdf_compress.cpp: includes <qpdf/QPDFWriter.hh>' \
  "sed -i '1i #include <qpdf/QPDFWriter.hh>' src/engine/pdf_compress.cpp"

if [[ $failures -ne 0 ]]; then
  echo "$failures of the map check's cases failed"
  exit 1
fi
echo "the map check passes a tree that keeps to the map and fails each kind of drift"
