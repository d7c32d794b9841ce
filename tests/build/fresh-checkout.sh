#!/bin/sh
# Configures a copy of the source tree without its npm packages, as on a fresh checkout, and prints cmake's
# output followed by "status N".
#   fresh-checkout.sh SOURCE_DIR
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-fresh-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
tar -C "$1" --exclude=./node_modules --exclude=./build --exclude='./out*' --exclude=./test-artifacts \
    --exclude=./.git --exclude=./.tools -cf - . | tar -C "$work" -xf -
cmake -S "$work" -B "$work/out" 2>&1
echo "status $?"
