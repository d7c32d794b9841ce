#!/bin/sh
# Runs the integration suites on a private D-Bus session bus with an unlocked keyring for the credential store,
# with HOME in a temporary folder (removed afterwards) so the keyring's files stay out of the user's home.
#   tests/integration/run.sh [vitest arguments...]     (needs KESTROVA_BRIDGE_SERVER)
set -eu
cd "$(dirname "$0")/../.."
home=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-integration-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/data"
export HOME="$home" XDG_DATA_HOME="$home/data"
dbus-run-session -- sh -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec node_modules/.bin/vitest run --config tests/integration/vitest.config.ts "$@"' sh "$@"
