#!/usr/bin/env bash
# Makes sure the build has Node.js 20.19 or later. When the node in PATH is missing or older (Debian 12's own is
# 18.20), installs Node.js 20 and npm 10 from the npm registry, where Node.js itself is a package ("node", which
# fetches the binary of this platform from the registry too), into .tools/node of the checkout, with the npm found
# in PATH (Debian's will do). tools/node.sh puts that install first in PATH for every tool.
set -euo pipefail
source "$(dirname "$0")/node.sh"
if ! kestrova_node_is_recent; then
  echo "Node.js $(node --version 2>/dev/null || echo "is missing, or") is older than 20.19: installing Node.js 20 from the npm registry into $KESTROVA_NODE_DIR"
  command -v npm > /dev/null || { echo "npm is needed to install Node.js 20 (Debian: apt-get install npm)" >&2; exit 1; }
  mkdir -p "$KESTROVA_NODE_DIR"
  npm install --prefix "$KESTROVA_NODE_DIR" --no-save --no-package-lock --no-audit --no-fund --loglevel=error \
    "node@>=20.19 <21" "npm@10"
  hash -r
  if ! kestrova_node_is_recent; then
    echo "Node.js 20 did not install into $KESTROVA_NODE_DIR; $(command -v node || echo 'no node') is $(node --version 2>/dev/null || echo 'missing')" >&2
    exit 1
  fi
fi
echo "Node.js $(node --version) at $(command -v node)"
