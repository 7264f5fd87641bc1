# Shared by the benchmark suites: fetches inputs that nobody here wrote, from Debian packages,
# into bench/corpus/ (not committed). Source this file; it defines functions only.

BENCH_CORPUS=${BENCH_CORPUS:-"$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/corpus"}

# unpack_package PACKAGE
# Downloads PACKAGE's .deb (without installing it) and unpacks it once under
# $BENCH_CORPUS/packages/PACKAGE. Prints nothing on success.
unpack_package() {
  local package=$1
  local unpacked="$BENCH_CORPUS/packages/$package"
  if [ ! -d "$unpacked" ]; then
    local download
    download=$(mktemp -d)
    # apt's download user must be able to write there, or apt warns that it downloads as root.
    chmod 777 "$download"
    (cd "$download" && apt-get download -qq "$package" > /dev/null)
    mkdir -p "$unpacked"
    dpkg-deb -x "$download"/*.deb "$unpacked"
    rm -rf "$download"
  fi
}

# fetch_package_files PACKAGE DEST PATTERN...
# Unpacks PACKAGE (unpack_package) and copies the files whose path matches one of the shell
# PATTERNs (for example '*.jpg') into DEST (flat). Prints nothing on success.
fetch_package_files() {
  local package=$1 dest=$2
  shift 2
  unpack_package "$package"
  local unpacked="$BENCH_CORPUS/packages/$package"
  mkdir -p "$dest"
  local pattern
  for pattern in "$@"; do
    find "$unpacked" -type f -path "$pattern" -exec cp -n {} "$dest"/ \;
  done
}
