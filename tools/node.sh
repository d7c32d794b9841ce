# Sourced by the tools (bash): puts the Node.js that tools/setup.sh installed into the checkout, when the machine's
# own was missing or older than 20.19, first in PATH, so every node, npm and npx call of the build uses it.
# KESTROVA_NODE_DIR moves that install (tests use a temporary one).
KESTROVA_NODE_DIR="${KESTROVA_NODE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node}"
case ":$PATH:" in
  *":$KESTROVA_NODE_DIR/node_modules/.bin:"*) ;;
  *) PATH="$KESTROVA_NODE_DIR/node_modules/.bin:$PATH" ;;
esac
export KESTROVA_NODE_DIR PATH

# Whether the node found in PATH is 20.19 or later.
kestrova_node_is_recent() {
  local version major minor
  version=$(node --version 2>/dev/null) || return 1
  IFS=. read -r major minor _ <<< "${version#v}"
  [[ "$major" =~ ^[0-9]+$ && "$minor" =~ ^[0-9]+$ ]] || return 1
  (( major > 20 || (major == 20 && minor >= 19) ))
}
