#!/usr/bin/env bash
# Start-up of plumbright.exe against a bare Qt main window built and deployed
# the same way, under Wine on the Windows platform plugin (an X display of
# its own), and the size of the two ZIPs. Not a test; CI does not run it.
# Start-up is the time from just before the spawn of `wine probe.exe` to the
# probe's first paint, which it stamps with CLOCK_MONOTONIC: under Wine that
# is the host's clock, so the two subtract. Wine's own start is in both.
# Usage: bench/windows-bench.sh [--runs N]
set -euo pipefail
# shellcheck source=tests/check-helpers.sh
. "$(dirname "$0")/../tests/check-helpers.sh"

root=$(cd "$(dirname "$0")/.." && pwd)
command -v python3 >/dev/null || { echo "python3 is needed for the timing" >&2; exit 1; }
runs=15
[ "${1:-}" = --runs ] && runs=$2
build=$root/build-bench-windows

prefixes=$("$root/scripts/windows" prefixes)
jobs=${PLUMBRIGHT_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefixes" -DPLUMBRIGHT_BENCH=ON \
    -DBUILD_TESTING=OFF -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    >/dev/null
cmake --build "$build" --parallel "$jobs" --target plumbright bench_startup_program bench_startup_bare

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The program's install tree, and the same tree with the bare window in the
# program's place: the same DLLs and plugins, as the bare window needs them all.
cmake --install "$build" --strip --prefix "$work/program" >/dev/null
cp -r "$work/program" "$work/bare"
rm "$work/bare/plumbright.exe"
# The bare window quits after its first paint; so does the program's probe,
# which is the program's main() with that one addition.
x86_64-w64-mingw32-strip -o "$work/bare/probe.exe" "$build/bench_startup_bare.exe"
x86_64-w64-mingw32-strip -o "$work/program/probe.exe" "$build/bench_startup_program.exe"
# The program's ZIP holds plumbright.exe, not its probe.
zip_tree() {  # zip_tree TREE [find tests...]: the files of TREE, as CPack would pack them
    local tree=$1 files
    shift
    mapfile -t files < <(cd "$work/$tree" && find . -type f "$@" | sort)
    (cd "$work/$tree" && cmake -E tar cf "$work/$tree.zip" --format=zip -- "${files[@]}")
}
zip_tree program ! -name probe.exe
zip_tree bare

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
unset WINEPATH
wineboot -i >/dev/null 2>&1 || true
wineserver -w
start_xvfb "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
wineserver -p # one server for all runs, as on a running Windows

read -r program_median bare_median ratio < <(python3 - "$work" "$runs" <<'PY'
import statistics, subprocess, sys, tempfile, time
work, runs = sys.argv[1], int(sys.argv[2])

def startup_ms(tree):
    # Output into a file, not a pipe: Wine's helper processes inherit it and
    # would hold a pipe open after the probe has gone.
    with tempfile.TemporaryFile("w+") as out:
        spawned = time.monotonic_ns()
        subprocess.run(["wine", "probe.exe"], cwd=f"{work}/{tree}", stdout=out,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)
        out.seek(0)
        report = out.read()
    fields = dict(f.split("=", 1) for f in report.split("painted", 1)[1].split())
    return (int(fields["monotonic_ns"]) - spawned) / 1e6

times = {"program": [], "bare": []}
for i in range(2 + runs):
    for tree in times:
        ms = startup_ms(tree)
        if i >= 2:
            times[tree].append(ms)
for tree, values in times.items():
    print(f"  {tree:8} runs (ms): {' '.join(f'{v:.0f}' for v in values)}", file=sys.stderr)
p, b = statistics.median(times["program"]), statistics.median(times["bare"])
print(f"{p:.0f} {b:.0f} {p / b:.2f}")
PY
)
program_zip=$(stat -c %s "$work/program.zip")
bare_zip=$(stat -c %s "$work/bare.zip")
qt=$(dpkg-query -W -f='${Version}' qt6-base-dev)
echo "$(date -u +%F), $(nproc) CPUs, $(wine --version), Qt ${qt%%+*} for Windows, $runs runs each, alternating"
echo "start-up to first paint (median): program ${program_median} ms, bare ${bare_median} ms, ratio $ratio"
echo "ZIP: program $program_zip bytes, bare window $bare_zip bytes," \
     "ratio $(awk -v p="$program_zip" -v b="$bare_zip" 'BEGIN { printf "%.3f", p / b }')"
