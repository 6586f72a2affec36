#!/usr/bin/env bash
# Runs a Windows program on Qt's Windows platform, through Wine's own display
# driver and fonts, on an X display and in a fresh Wine prefix of its own,
# both ended with it.
# Usage: on-a-display.sh PREFIX RUNNER... program.exe [args]
set -euo pipefail
# shellcheck source=tests/check-helpers.sh
. "$(dirname "$0")/../check-helpers.sh"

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

start_xvfb "$display_file" || { echo "Xvfb did not start" >&2; exit 1; }
"$@"
