#!/bin/sh
# `tools/run-app.sh` started three times in a copy of the set-up scripts and npm files, with stand-ins for npm, cmake
# and the app first in PATH that only say what they were asked to do: the first start installs the npm packages,
# the second finds them matching package-lock.json and does not, the third follows a change of the lock file. Prints
# each start's number, the stand-ins' lines and the start's exit status.
#   second-start.sh SOURCE_DIR
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-second-start-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/checkout"
cp -r "$1/tools" "$1/package.json" "$1/package-lock.json" "$work/checkout/"
bin="$work/node/node_modules/.bin"
mkdir -p "$bin"
cat > "$bin/npm" <<'STUB'
#!/bin/sh
echo "npm $*"
if [ "$1" = ci ]; then rm -rf node_modules; mkdir node_modules; fi
STUB
cat > "$bin/cmake" <<'STUB'
#!/bin/sh
mkdir -p out
printf '#!/bin/sh\necho "the app started"\n' > out/kestrova-desktop-syncer
chmod +x out/kestrova-desktop-syncer
STUB
chmod +x "$bin/npm" "$bin/cmake"
# The machine's own node (20.19 or later here) stays the one the set-up finds: KESTROVA_NODE_DIR only adds the stand-ins.
export KESTROVA_NODE_DIR="$work/node" PATH="$bin:$PATH"
start() {
  echo "start $1"
  bash "$work/checkout/tools/run-app.sh" > "$work/output" 2>&1
  status=$?
  grep -E '^(npm |the app started)' "$work/output"
  echo "status $status"
}
start 1
start 2
echo '{}' >> "$work/checkout/package-lock.json"
start 3
