#!/usr/bin/env python3
"""Holds the map of the code to the code it describes.

Usage: check-map.py SOURCE_DIR

Checks, and prints every fault it finds (exit status 1 when there is one):
- every path that README.md, CONTRIBUTING.md and docs/architecture.md name in backticks exists
  (a path starts with one of the tree's top folders; placeholders such as <screen>, globs and
  command lines are read up to their first word);
- in the road tables of docs/architecture.md, every name a row gives in backticks is found in
  the file of that row or in a file the row names beside it;
- the headers of a layer's detail/ folder declare their code in tarnwick::<layer>::detail;
- qpdf, libjpeg, libpng, libcurl, OpenSSL and GTK are included only by their adapters.
"""

import pathlib
import re
import sys

MAP_FILES = ["README.md", "CONTRIBUTING.md", "docs/architecture.md"]
TOP_FOLDERS = ("src/", "tests/", "ui/", "bench/", "cmake/", "scripts/", "cli/", "fuzz/", "docs/",
               "data/", "icons/", ".ci/")
# What the build makes: named in the map, absent from a clean checkout.
GENERATED = ("ui/dist", "ui/node_modules", "bench/corpus", "bench/out")
# A path in backticks ends at a blank, a ':' naming a line or a symbol, or a placeholder.
PLACEHOLDER = re.compile(r"[<*{]|\.\.\.")

# Which folders may include which third-party headers. The shell's GTK adapter is the
# tarnwick_shell_gtk library: every source of src/shell but the core ones listed.
ADAPTERS = {
    r"qpdf/": ["src/engine/detail/"],
    r"jpeglib\.h|turbojpeg\.h|jerror\.h": ["src/engine/detail/"],
    r"png\.h": ["src/engine/detail/"],
    r"curl/": ["src/updater/"],
    r"openssl/": ["src/updater/"],
    r"gtk/|webkit2/|jsc/|glib\.h|gio/": ["src/shell/"],
}
THIRD_PARTY_CHECKED = ("src/", "cli/")


def checked_sources(root):
    """The C++ sources of the folders whose includes are checked, and no other folder walked:
    the tree around them holds the build folders and the page's packages, many thousands of
    files."""
    for folder in THIRD_PARTY_CHECKED:
        yield from sorted(p for p in (root / folder).rglob("*")
                          if p.suffix in (".cpp", ".h") and p.is_file())


def named_paths(text):
    for span in re.findall(r"`([^`\n]+)`", text):
        word = span.split()[0] if span.split() else ""
        word = word.split(":")[0].rstrip(".,;")
        if not word.startswith(TOP_FOLDERS) or word.startswith(GENERATED):
            continue
        cut = PLACEHOLDER.search(word)
        if cut:
            word = word[:cut.start()]
            word = word[:word.rfind("/") + 1] if "/" in word else word
        yield span, word


def check_paths(root):
    faults = []
    for name in MAP_FILES:
        text = (root / name).read_text(encoding="utf-8")
        for span, path in named_paths(text):
            if path and not (root / path).exists():
                faults.append(f"{name}: names `{span}`, but {path} does not exist")
    return faults


ROW = re.compile(r"^\|\s*[-\d]+\s*\|\s*\(?`([^`]+)`\)?\s*\|(.*)\|\s*$")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(?:(?:::|\.)[A-Za-z_][A-Za-z0-9_]*)*"
                        r"(?:<[A-Za-z_][A-Za-z0-9_]*>)?$")


def resolve(root, row_file, mention):
    """A file a row names: a path from the top, or from the row file's folder or one above."""
    folder = (root / row_file).parent
    for candidate in (root / mention, folder / mention, folder.parent / mention):
        if candidate.is_file():
            return candidate
    return None


def check_road_tables(root):
    faults = []
    text = (root / "docs/architecture.md").read_text(encoding="utf-8")
    for line in text.splitlines():
        row = ROW.match(line)
        if not row:
            continue
        row_file, what = row.group(1), row.group(2)
        files = [root / row_file] if (root / row_file).is_file() else []
        for mention in re.findall(r"[\w./-]+\.(?:cpp|h|tsx|ts)\b", what):
            found = resolve(root, row_file, mention)
            if found:
                files.append(found)
        if not files:
            continue
        sources = "\n".join(f.read_text(encoding="utf-8", errors="replace") for f in files)
        for name in re.findall(r"`([^`]+)`", what):
            if not IDENTIFIER.match(name) or "." in name and name.endswith(
                    (".cpp", ".h", ".ts", ".tsx")):
                continue
            for part in re.split(r"::|\.|<|>", name):
                if part and not re.search(r"\b" + re.escape(part) + r"\b", sources):
                    faults.append(f"docs/architecture.md: the row of {row_file} names `{name}`,"
                                  f" which none of its files holds")
                    break
    return faults


def check_detail_namespaces(root):
    """The namespaces a detail header opens at its top level (clang-format closes each one with
    a comment, `}  // namespace name`, which is what tells the nesting here)."""
    faults = []
    for header in sorted(root.glob("src/*/detail/*.h")):
        layer = header.parent.parent.name
        wanted = f"tarnwick::{layer}::detail"
        depth = 0
        for line in header.read_text(encoding="utf-8").splitlines():
            opened = re.match(r"namespace\s*([\w:]*)\s*\{", line)
            if opened:
                name = opened.group(1)
                if depth == 0 and not (name == wanted or name.startswith(wanted + "::")):
                    faults.append(f"{header.relative_to(root)}: declares namespace "
                                  f"{name or '(anonymous)'}, not {wanted}")
                depth += 1
            elif re.match(r"\}\s*//\s*namespace", line):
                depth -= 1
    return faults


def check_adapters(root):
    faults = []
    for source in checked_sources(root):
        relative = source.relative_to(root).as_posix()
        text = source.read_text(encoding="utf-8", errors="replace")
        for included in re.findall(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', text, re.MULTILINE):
            for pattern, homes in ADAPTERS.items():
                if re.match(pattern, included) and not relative.startswith(tuple(homes)):
                    faults.append(f"{relative}: includes <{included}>, which only "
                                  f"{' or '.join(homes)} may include")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    faults = (check_paths(root) + check_road_tables(root) + check_detail_namespaces(root) +
              check_adapters(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} places where the map and the code disagree")
        return 1
    print("the map names only what exists, and the code keeps to its layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
