#!/usr/bin/env python3
"""Start-up time and resident memory of the program against a bare Qt window.

Runs the two probes built from bench/startup/ as whole processes on the
offscreen platform and prints medians and ratios. Called by
bench/startup-bench.sh, which builds the probes first.

Start-up is wall-clock time from just before the driver spawns a probe to the
probe's CLOCK_MONOTONIC timestamp once its window was first painted; both read
the same clock. The runs alternate program, bare, program, bare, ... so that
neither profits from a quieter spell of the machine.
"""

import argparse
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
COLOUR_BLOCK = struct.pack("<9f", 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0)
TIMEOUT_S = 60


def parse_report(stdout):
    """Maps each phase ("painted", "loaded", ...) to its key=value fields."""
    phases = {}
    for line in stdout.splitlines():
        phase, *fields = line.split()
        phases[phase] = {k: float(v) for k, v in (f.split("=", 1) for f in fields)}
    return phases


def run_probe(command, env):
    """Runs one probe; returns its phases and the spawn time in ns."""
    spawned = time.monotonic_ns()
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=TIMEOUT_S)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stderr}")
    return parse_report(result.stdout), spawned


def median(values):
    return statistics.median(values)


def spread(values):
    """Lower and upper quartile, as a hint of how steady the runs were."""
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def measure_startup(program, bare, runs, warmup, env):
    times = {"program": [], "bare": []}
    in_main = {"program": [], "bare": []}
    coarse = {"program": [], "bare": []}
    for i in range(warmup + runs):
        for name, exe in (("program", program), ("bare", bare)):
            phases, spawned = run_probe([exe], env)
            if i < warmup:
                continue
            painted = phases["painted"]
            times[name].append((painted["monotonic_ns"] - spawned) / 1e6)
            in_main[name].append((painted["monotonic_ns"] - painted["main_ns"]) / 1e6)
            coarse[name].append(painted["since_start_ms"])

    print(f"Start-up to first paint, {runs} runs each, alternating, after {warmup} warm-up pairs")
    print(f"{'':8} {'median':>8} {'quartiles':>16} {'main() to paint':>16} {'/proc, coarse':>14}")
    for name in ("program", "bare"):
        lo, hi = spread(times[name])
        print(f"{name:8} {median(times[name]):6.1f}ms {lo:7.1f} - {hi:4.1f}ms "
              f"{median(in_main[name]):14.1f}ms {median(coarse[name]):12.1f}ms")
    ratio = median(times["program"]) / median(times["bare"])
    print(f"ratio program/bare: {ratio:.2f} (goal <= 1.15: {'met' if ratio <= 1.15 else 'MISSED'}); "
          f"from main() on: {median(in_main['program']) / median(in_main['bare']):.2f}")
    return ratio


def write_track(path, size):
    """Random bytes ending in a valid colour block."""
    rng = random.Random(20261222)
    with open(path, "wb") as out:
        left = size - len(COLOUR_BLOCK)
        while left > 0:
            chunk = min(left, 4 * MIB)
            out.write(rng.randbytes(chunk))
            left -= chunk
        out.write(COLOUR_BLOCK)


def max_rss_kib(time_output):
    for line in time_output.splitlines():
        if "Maximum resident set size" in line:
            return float(line.rsplit(":", 1)[1])
    return float("nan")


def run_timed(command, env, scratch):
    """Runs a probe under /usr/bin/time -v; returns its phases and its maxrss."""
    report = os.path.join(scratch, "time.txt")
    phases, _ = run_probe(["/usr/bin/time", "-v", "-o", report, *command], env)
    with open(report) as f:
        return phases, max_rss_kib(f.read())


def measure_memory(program, bare, runs, file_mib, env):
    size = file_mib * MIB
    with tempfile.TemporaryDirectory(prefix="plumbright-bench-") as scratch:
        track = os.path.join(scratch, "big.rcd")
        write_track(track, size)
        rows = {k: [] for k in ("bare_hwm", "bare_rss", "bare_time", "painted", "dialog",
                                "loaded_hwm", "settled_rss", "settled_hwm", "program_time")}
        for _ in range(runs):
            phases, maxrss = run_timed([program, "--open", track], env, scratch)
            rows["painted"].append(phases["painted"]["vmrss_kib"])
            rows["dialog"].append(phases["dialog"]["vmrss_kib"])
            rows["loaded_hwm"].append(phases["loaded"]["vmhwm_kib"])
            rows["settled_rss"].append(phases["settled"]["vmrss_kib"])
            rows["settled_hwm"].append(phases["settled"]["vmhwm_kib"])
            rows["program_time"].append(maxrss)
            phases, maxrss = run_timed([bare], env, scratch)
            rows["bare_hwm"].append(phases["painted"]["vmhwm_kib"])
            rows["bare_rss"].append(phases["painted"]["vmrss_kib"])
            rows["bare_time"].append(maxrss)

    m = {k: median(v) / 1024 for k, v in rows.items()}
    f = file_mib
    print()
    print(f"Resident memory with a {f} MiB track, {runs} runs each, medians in MiB")
    print(f"bare, after first paint:     VmHWM {m['bare_hwm']:6.1f}  VmRSS {m['bare_rss']:6.1f}"
          f"  (time -v: {m['bare_time']:.1f})")
    print(f"program, after first paint:               VmRSS {m['painted']:6.1f}"
          f"  ({m['painted'] - m['bare_rss']:+.1f} on bare)")
    print(f"  open dialog up:                         VmRSS {m['dialog']:6.1f}"
          f"  ({m['dialog'] - m['painted']:+.1f} for the dialog)")
    print(f"  track loaded:              VmHWM {m['loaded_hwm']:6.1f}"
          f"               ({m['loaded_hwm'] - m['dialog']:+.1f} for the load)")
    print(f"  settled, 0.5 s later:      VmHWM {m['settled_hwm']:6.1f}  VmRSS {m['settled_rss']:6.1f}"
          f"  (time -v: {m['program_time']:.1f})")
    peak = m["settled_hwm"] - m["bare_hwm"]
    after = m["settled_rss"] - m["bare_rss"]
    print(f"peak on bare:  {peak:6.1f} MiB = {peak / f:.3f} x file "
          f"(goal <= 2.00: {'met' if peak <= 2 * f else 'MISSED'})")
    print(f"after on bare: {after:6.1f} MiB = {after / f:.3f} x file "
          f"(goal <= 1.05: {'met' if after <= 1.05 * f else 'MISSED'})")

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="bench_startup_program")
    parser.add_argument("--bare", required=True, help="bench_startup_bare")
    parser.add_argument("--runs", type=int, default=30, help="start-up runs of each (>= 20)")
    parser.add_argument("--warmup", type=int, default=3, help="pairs run first and not counted")
    parser.add_argument("--memory-runs", type=int, default=5, help="memory runs of each; 0 skips them")
    parser.add_argument("--file-mib", type=int, default=64, help="size of the track opened")
    args = parser.parse_args()
    if args.runs < 20:
        parser.error("--runs must be at least 20 for the medians to settle")

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    measure_startup(args.program, args.bare, args.runs, args.warmup, env)
    if args.memory_runs > 0:
        measure_memory(args.program, args.bare, args.memory_runs, args.file_mib, env)


if __name__ == "__main__":
    main()
