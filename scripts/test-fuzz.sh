#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays the kept corpus and regression inputs
# on each module, then fuzzes each module.
#   scripts/test-fuzz.sh                  short run: FUZZ_SECONDS per module
#                                         (default 20)
#   scripts/test-fuzz.sh long RUNS JOBS   long run: RUNS inputs per module,
#                                         spread over JOBS parallel jobs
# Fuzzing starts from a copy of the corpus and adds nothing to the tree; an
# input that fails is copied to build/fuzz-failures/. With FUZZ_WORK set,
# the grown corpora and the logs are kept in that directory. FUZZ_MODULES
# names the modules to run (default: all three).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-short}
build=build/fuzz
read -r -a modules <<<"${FUZZ_MODULES:-Tandemis Tandemis97 Tandemis96}"

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DFUZZING=ON >/dev/null
targets=()
for module in "${modules[@]}"; do
  targets+=("fuzz_${module,,}")
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

if [ -n "${FUZZ_WORK:-}" ]; then
  scratch=$FUZZ_WORK
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi

# Each replay and each run is one step; the last line counts them.
passed=0

stop_failed() {
  echo "fuzz: $passed passed, 1 failed"
  exit 1
}

replay() {
  local module=$1 target=$2
  # libFuzzer runs every kept input once and stops at the first failure.
  if ! "$target" -runs=0 "fuzz/corpus/$module" fuzz/regressions \
    >"$scratch/replay.log" 2>&1; then
    cat "$scratch/replay.log"
    echo "fuzz: $module fails on a kept input" >&2
    stop_failed
  fi
  local kept
  kept=$(find "fuzz/corpus/$module" fuzz/regressions -type f | wc -l)
  echo "fuzz: $module replayed $kept kept inputs"
  passed=$((passed + 1))
}

keep_failures() {
  local work=$1 module=$2
  mkdir -p build/fuzz-failures
  local found=0 input
  for input in "$work"/crash-* "$work"/leak-* "$work"/timeout-* \
    "$work"/oom-*; do
    [ -e "$input" ] || continue
    cp "$input" "build/fuzz-failures/$module-$(basename "$input")"
    found=$((found + 1))
  done
  echo "$found"
}

sum_runs() {
  sed -n 's/^stat::number_of_executed_units: *//p' "$@" |
    awk '{ total += $1 } END { print total + 0 }'
}

short_run() {
  local module=$1 target=$2 seconds=${FUZZ_SECONDS:-20}
  local work=$scratch/$module
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "fuzz/corpus/$module"/* "$work/corpus/"
  if ! "$target" -max_total_time="$seconds" -max_len=1024 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" \
    >"$work/run.log" 2>&1; then
    tail -n 60 "$work/run.log"
    keep_failures "$work" "$module" >/dev/null
    echo "fuzz: $module failed; the input is in build/fuzz-failures/" >&2
    stop_failed
  fi
  echo "fuzz: $module ran $(sum_runs "$work/run.log") inputs in ${seconds}s," \
    "0 failures"
  passed=$((passed + 1))
}

long_run() {
  local module=$1 target=$2 runs=$3 jobs=$4
  local work=$scratch/$module
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "fuzz/corpus/$module"/* "$work/corpus/"
  local start=$SECONDS
  # Each job stops after its share of the runs; a failing job stops alone
  # and leaves its input behind.
  (cd "$work" && "$target" -jobs="$jobs" -workers="$jobs" \
    -runs=$(((runs + jobs - 1) / jobs)) -max_len=1024 -print_final_stats=1 \
    -artifact_prefix="$work/" corpus >"$work/jobs.log" 2>&1) || true
  local failures
  failures=$(keep_failures "$work" "$module")
  echo "fuzz: $module ran $(sum_runs "$work"/fuzz-*.log) inputs in" \
    "$((SECONDS - start))s over $jobs jobs, $failures failures"
  [ "$failures" != 0 ] || passed=$((passed + 1))
  if [ "$failures" != 0 ]; then
    grep -h -A12 -E 'differs from the model|ERROR:|runtime error' \
      "$work"/fuzz-*.log | head -n 60
    stop_failed
  fi
}

for module in "${modules[@]}"; do
  target=$PWD/$build/fuzz/fuzz_${module,,}
  replay "$module" "$target"
  if [ "$mode" = long ]; then
    long_run "$module" "$target" "${2:?runs per module}" "${3:?jobs}"
  else
    short_run "$module" "$target"
  fi
done
echo "fuzz: $passed passed, 0 failed"
