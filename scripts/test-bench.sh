#!/usr/bin/env bash
# Smoke run of the benchmark program: every benchmark runs briefly, so that
# the program keeps building and running. Timings here are noise and are
# not checked; the allocation counts are exact and are.
set -euo pipefail
cd "$(dirname "$0")/.."

bench=build/native/bench/duoscope_bench
if [ ! -x "$bench" ]; then
  echo "test-bench: $bench is missing; run make native first" >&2
  exit 1
fi

out=$(mktemp)
log=$(mktemp)
trap 'rm -f "$out" "$log"' EXIT
if ! "$bench" --benchmark_min_time=0.01 --benchmark_out="$out" \
  --benchmark_out_format=json >"$log" 2>&1; then
  cat "$log" >&2
  echo "test-bench: the benchmark program failed" >&2
  exit 1
fi

python3 - "$out" <<'PY'
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
names = {run["run_name"] for run in runs}
failed = [run["name"] for run in runs if run.get("error_occurred")]

sizes = ["640x480", "1920x1080", "3840x2160"]
groups = ["on_process/same_frame", "on_process/new_frame", "copies/aligned",
          "copies/near_source", "render_view"]
expected = {f"{group}/{size}" for group in groups for size in sizes}
expected |= {"compute_layout", "map_view_point", "allocations/640x480"}
missing = sorted(name for name in expected
                 if not any(run.startswith(name) for run in names))

allocation = next((run for run in runs
                   if run["run_name"].startswith("allocations/")), None)
checks = {}
if allocation is not None:
    checks = {
        "frames": allocation["frames"] == 10000,
        "no VirtualAlloc during frames": allocation["alloc_calls"] == 0,
        "no VirtualFree during frames": allocation["free_calls"] == 0,
        "two blocks committed": allocation["committed_blocks"] == 2,
        "committed bytes are the two buffers":
            allocation["committed_bytes"] == allocation["expected_bytes"]
            == allocation["two_buffers_bytes"] == 2 * 640 * 480 * 3,
    }
bad = [what for what, ok in checks.items() if not ok]

if failed:
    print(f"test-bench: benchmarks failed: {failed}")
if missing:
    print(f"test-bench: benchmarks did not run: {missing}")
if bad:
    print(f"test-bench: allocation checks failed: {bad}: {allocation}")
if not bad and allocation is not None:
    print(f"test-bench: {len(runs)} benchmarks ran; 0 allocations over "
          f"{allocation['frames']:.0f} frames, "
          f"{allocation['committed_bytes']:.0f} bytes committed")
# One count per expected benchmark and per allocation check; a benchmark
# passes when it ran without an error.
ran_well = [name for name in expected
            if any(run.startswith(name) for run in names)
            and not any(bad_run.startswith(name) for bad_run in failed)]
passes = len(ran_well) + len(checks) - len(bad)
failures = len(expected) - len(ran_well) + len(bad)
print(f"bench: {passes} passed, {failures} failed")
sys.exit(1 if failures or failed else 0)
PY
