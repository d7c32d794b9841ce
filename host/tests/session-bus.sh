#!/bin/sh
# Runs a test command on a private D-Bus session bus, with HOME and the XDG directories in a temporary directory
# that is removed afterwards. With --keyring first, an unlocked gnome-keyring serves the Secret Service on that bus;
# with --bare, the bus starts no service on demand (nothing installed on the machine answers there).
#   session-bus.sh [--keyring | --bare] command [arguments...]
set -eu
keyring=no
config=""
if [ "${1:-}" = "--keyring" ]; then
  keyring=yes
  shift
elif [ "${1:-}" = "--bare" ]; then
  config="--config-file=$(dirname "$0")/fixtures/bare-session-bus.conf"
  shift
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-session-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/data" "$home/config" "$home/cache"
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime"
# No accessibility bus: GTK would start one on the private bus for nothing.
export NO_AT_BRIDGE=1

KESTROVA_KEYRING=$keyring dbus-run-session $config -- sh -c '
  if [ "$KESTROVA_KEYRING" = yes ]; then
    printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  fi
  exec "$@"' sh "$@"
