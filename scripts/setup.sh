#!/usr/bin/env bash
# Installs the Debian packages that are missing: those of scripts/debian-packages-cli.txt and
# scripts/debian-packages.txt, or with --cli only the first (the terminal program alone, which
# needs no Node.js either).
# Usage: scripts/setup.sh [--cli] [extra package list files...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/debian-packages-cli.txt")
everything=1
if [[ "${1:-}" == "--cli" ]]; then
  everything=0
  shift
else
  lists+=("$here/debian-packages.txt")
fi
lists+=("$@")

missing=()
for list in "${lists[@]}"; do
  while read -r package; do
    [[ -z "$package" || "$package" == \#* ]] && continue
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
  done < "$list"
done

# The desktop program's page is built with Node.js; Debian's own is too old for its tools, so
# it is not installed here: say so plainly instead of failing half-way through the build.
check_node() {
  if ! command -v node > /dev/null || ! command -v npm > /dev/null; then
    echo "Node.js 20.19 or later and npm are needed to build the desktop program's page (ui/)." >&2
    echo "Install them (for example from nodejs.org), or build only the terminal program: make cli" >&2
    exit 1
  fi
  local version
  version=$(node --version)
  if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number);
                process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
    echo "Node.js $version is too old for the desktop program's page (ui/): 20.19 or later is needed." >&2
    echo "Install a newer one, or build only the terminal program: make cli" >&2
    exit 1
  fi
}
[[ $everything -eq 1 ]] && check_node

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
