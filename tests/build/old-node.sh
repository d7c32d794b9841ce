#!/bin/sh
# The set-up's Node.js step as a fresh Debian 12 machine sees it: the node in PATH is Debian's 18.20 (a stand-in
# that says so, and runs the machine's node for npm), and no Node.js was installed into the checkout yet. Runs
# tools/ensure-node.sh with a temporary install folder, then checks that the tools' PATH now finds a node of 20.19 or
# later in that folder. Prints "status N" last.
#   old-node.sh SOURCE_DIR
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-old-node-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
real_node=$(command -v node)
mkdir "$work/debian"
cat > "$work/debian/node" <<SHIM
#!/bin/sh
case "\${1:-}" in -v|--version) echo v18.20.4; exit 0 ;; esac
exec "$real_node" "\$@"
SHIM
chmod +x "$work/debian/node"
export KESTROVA_NODE_DIR="$work/node" PATH="$work/debian:$PATH"
bash "$1/tools/ensure-node.sh"
status=$?
if [ "$status" = 0 ]; then
  bash -c '. "$1/tools/node.sh"; npm=$(npm --version) || exit 1
    echo "found node $(node --version) at $(command -v node), npm $npm"; kestrova_node_is_recent' sh "$1"
  status=$?
fi
echo "status $status"
