#!/usr/bin/env bash
# Runs a Windows program on Qt's Windows platform, through Wine's own display
# driver and fonts, on an X display and in a fresh Wine prefix of its own,
# both ended with it.
# Usage: on-a-display.sh PREFIX RUNNER... program.exe [args]
set -euo pipefail

prefix=$1
shift
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix PLUMBRIGHT_KEEP_WINEPREFIX=1 QT_QPA_PLATFORM=windows
display_file=$(mktemp)
xvfb_pid=
cleanup() {
    # Wine's desktop and services would otherwise outlive the test and hold
    # its output open.
    wineserver -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$display_file" "$prefix"
}
trap cleanup EXIT

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(cat "$display_file")
export DISPLAY
"$@"
