#!/bin/sh
# Installs the build into a temporary prefix (cmake --install), checks the launcher entry with desktop-file-validate
# and the files beside it, then starts the executable its Exec line names, on a private session bus, and waits for
# its window: shown, and with the entry's StartupWMClass as its WM_CLASS. Needs a display (ctest under xvfb-run).
#   installed-app.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1
build_dir=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT INT TERM

cmake --install "$build_dir" --prefix "$prefix" > /dev/null
entry="$prefix/share/applications/kestrova-desktop-syncer.desktop"
desktop-file-validate "$entry"
for file in bin/kestrova-desktop-syncer share/kestrova-desktop-syncer/license.txt \
    share/kestrova-desktop-syncer/icons/icon.ico share/icons/hicolor/32x32/apps/kestrova-desktop-syncer.png \
    share/icons/hicolor/128x128/apps/kestrova-desktop-syncer.png \
    share/icons/hicolor/256x256/apps/kestrova-desktop-syncer.png; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

exe=$(sed -n 's/^Exec="\(.*\)"$/\1/p' "$entry")
class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ "$exe" = "$prefix/bin/kestrova-desktop-syncer" ] || { echo "Exec names $exe"; exit 1; }

sh "$source_dir/host/tests/session-bus.sh" sh -c '
  "$1" & app=$!
  if ! window=$(timeout 60 xdotool search --sync --all --onlyvisible --pid "$app" --name "Kestrova Desktop Syncer"); then
    echo "the installed executable showed no window"; kill "$app"; exit 1
  fi
  wm_class=$(xprop -id "$window" WM_CLASS)
  kill "$app"; wait "$app" || true
  case "$wm_class" in
    *", \"$2\"") echo "installed; its window shows, $wm_class" ;;
    *) echo "the window'"'"'s $wm_class does not match StartupWMClass=$2"; exit 1 ;;
  esac
' sh "$exe" "$class"
