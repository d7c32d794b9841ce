#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12: the Debian packages, Node.js 20.19 or later (from
# the npm registry into .tools/node when the machine's is older, see tools/ensure-node.sh), then the npm packages of
# package-lock.json. Safe to run again.
#   setup.sh [--keep-current-packages]
# With --keep-current-packages (the app's run script), `npm ci` is left out while the installed npm packages are the
# ones an `npm ci` of this very package-lock.json, by this node, installed; without it (CI, the tests) it always runs.
set -euo pipefail
cd "$(dirname "$0")/.."
keep_current=false
if [ "${1:-}" = --keep-current-packages ]; then keep_current=true; fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

packages=(
  # build
  build-essential cmake pkg-config
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev libnotify-dev libbrotli-dev
  libcurl4-openssl-dev libsodium-dev zlib1g-dev libssl-dev nlohmann-json3-dev libgtest-dev googletest
  # tests: display, WebDriver, desktop services, signatures, screenshots, the installed launcher entry
  xvfb xauth webkit2gtk-driver gnome-keyring python3-dbusmock dbus dbus-x11 minisign openssl ca-certificates
  imagemagick xdotool x11-utils desktop-file-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A node and npm to start from: Debian's, unless the machine has its own. ensure-node.sh below brings Node.js 20
# when that node is older than the build needs (Debian 12's is 18.20).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then missing+=(nodejs npm); fi
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

bash tools/ensure-node.sh
source tools/node.sh
# Written once `npm ci` has ended well, inside node_modules/ (which npm ci empties first), so an install that was cut
# short leaves none.
stamp=node_modules/.kestrova-installed
installed_from="$(sha256sum package-lock.json | cut -d' ' -f1) node $(node --version)"
if $keep_current && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$installed_from" ]; then
  echo "npm packages already installed from this package-lock.json"
else
  npm ci --no-audit --no-fund
  echo "$installed_from" > "$stamp"
fi
