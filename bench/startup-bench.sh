#!/usr/bin/env bash
# Start-up to first paint and resident memory of the program against a bare
# Qt main window, as whole processes on the offscreen platform. Not a test;
# CI does not run it. See "Start-up and memory" in docs/benchmarks.md.
# Usage: bench/startup-bench.sh [--runs N] [--memory-runs N] [--file-mib N]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"

"$root/scripts/install-deps" bench
command -v python3 >/dev/null || { echo "python3 is needed for the statistics" >&2; exit 1; }

(cd "$root" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench --target bench_startup_program bench_startup_bare)

qt=$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo unknown)
echo "$(date -u +%F), $(nproc) CPUs, $(uname -sr), Qt ${qt%%+*} offscreen"
exec python3 "$root/bench/startup/measure.py" \
    --program "$build/bench/startup/bench_startup_program" \
    --bare "$build/bench/startup/bench_startup_bare" "$@"
