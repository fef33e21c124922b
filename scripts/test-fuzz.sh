#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays the kept corpus and regression inputs
# on each module, then fuzzes each module for a short bounded time.
#   FUZZ_SECONDS   seconds of fuzzing per module (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
build=build/fuzz
modules=(Tandemis Tandemis97 Tandemis96)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DFUZZING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_tandemis fuzz_tandemis97 \
  fuzz_tandemis96 >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for module in "${modules[@]}"; do
  target=$PWD/$build/fuzz/fuzz_${module,,}
  # libFuzzer runs every kept input once and stops at the first failure.
  "$target" -runs=0 "fuzz/corpus/$module" fuzz/regressions >"$scratch/replay.log" 2>&1 || {
    cat "$scratch/replay.log"
    echo "fuzz: $module fails on a kept input" >&2
    exit 1
  }
  kept=$(find "fuzz/corpus/$module" fuzz/regressions -type f | wc -l)
  echo "fuzz: $module replayed $kept kept inputs"

  # Fuzz from a copy of the corpus, so that the run adds nothing to the tree.
  work=$scratch/$module
  mkdir -p "$work/corpus"
  cp "fuzz/corpus/$module"/* "$work/corpus/"
  if ! "$target" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" >"$work/run.log" 2>&1; then
    tail -n 60 "$work/run.log"
    mkdir -p build/fuzz-failures
    cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* \
      build/fuzz-failures/ 2>/dev/null || true
    echo "fuzz: $module failed; the input is in build/fuzz-failures/" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log")
  echo "fuzz: $module ran $runs inputs in ${seconds}s, 0 failures"
done
