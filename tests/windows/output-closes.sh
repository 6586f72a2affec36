#!/usr/bin/env bash
# A Windows program run through the runner leaves its output to nobody once it
# ends. The first program a Wine server runs starts Wine's services, which
# live as long as the server; were they given the program's output, ctest
# would wait for them before it saw the test end.
# Usage: output-closes.sh PREFIX RUNNER...
set -euo pipefail

prefix=$1
shift
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix PLUMBRIGHT_KEEP_WINEPREFIX=1
out=$(mktemp)
err=$(mktemp)
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix" "$out" "$err"
}
trap cleanup EXIT

# The runner makes the prefix; then a server of its own, as for the suite.
"$@" cmd /c exit >/dev/null 2>&1
wineserver -w
wineserver -p
"$@" cmd /c echo ready >"$out" 2>"$err"
[ "$(tr -d '\r' <"$out")" = ready ] || { echo "the program printed '$(cat "$out")'" >&2; exit 1; }

holders=
for fd in /proc/[0-9]*/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    if [ "$target" = "$out" ] || [ "$target" = "$err" ]; then
        pid=${fd#/proc/}
        pid=${pid%%/*}
        holders+="  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"$'\n'
    fi
done
if [ -n "$holders" ]; then
    printf 'The program ended, but these still hold its output:\n%s' "$holders" >&2
    exit 1
fi
echo "The output is closed when the program ends."
