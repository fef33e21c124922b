#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays the kept corpus and regression inputs
# on each module, then fuzzes each module.
#   scripts/test-fuzz.sh                  short run: FUZZ_SECONDS per module
#                                         (default 20)
#   scripts/test-fuzz.sh long [RUNS [JOBS]]
#                                         long run: RUNS inputs per module
#                                         (default 3000000), spread over JOBS
#                                         parallel jobs (default: all cores)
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
  local inputs
  mapfile -t inputs < <(find "fuzz/corpus/$module" fuzz/regressions -type f |
    sort)
  # Named one by one, libFuzzer runs each kept input once, announcing it,
  # and stops at the first failure.
  if ! "$target" -artifact_prefix="$scratch/" "${inputs[@]}" \
    >"$scratch/replay.log" 2>&1; then
    tail -n 60 "$scratch/replay.log"
    local input
    input=$(sed -n 's/^Running: //p' "$scratch/replay.log" | tail -n 1)
    echo "fuzz: $module fails on the kept input $input" >&2
    stop_failed
  fi
  echo "fuzz: $module replayed ${#inputs[@]} kept inputs"
  passed=$((passed + 1))
}

# Copies each failing input of a run to build/fuzz-failures/ and prints
# the copies' names, one a line.
keep_failures() {
  local work=$1 module=$2
  mkdir -p build/fuzz-failures
  local input kept
  for input in "$work"/crash-* "$work"/leak-* "$work"/timeout-* \
    "$work"/oom-*; do
    [ -e "$input" ] || continue
    kept="build/fuzz-failures/$module-$(basename "$input")"
    cp "$input" "$kept"
    echo "$kept"
  done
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
    echo "fuzz: $module failed on the input" \
      "$(keep_failures "$work" "$module" | tr '\n' ' ')" >&2
    stop_failed
  fi
  local inputs
  inputs=$(sum_runs "$work/run.log")
  echo "fuzz: $module ran $inputs inputs in ${seconds}s, 0 failures," \
    "$(rate "$inputs" "$seconds" 1) inputs per second"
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
  local seconds=$((SECONDS - start)) inputs kept failures
  inputs=$(sum_runs "$work"/fuzz-*.log)
  kept=$(keep_failures "$work" "$module")
  failures=$(grep -c . <<<"$kept" || true)
  echo "fuzz: $module ran $inputs inputs in ${seconds}s over $jobs jobs," \
    "$failures failures, $(rate "$inputs" "$seconds" "$jobs") inputs per" \
    "second per job"
  if [ "$failures" != 0 ]; then
    grep -h -B2 -A12 -E 'the input fails at|differs from the model' \
      "$work"/fuzz-*.log | head -n 60
    echo "fuzz: $module failed on the inputs" $kept >&2
    stop_failed
  fi
  passed=$((passed + 1))
}

rate() {
  local inputs=$1 seconds=$2 jobs=$3
  awk -v n="$inputs" -v s="$seconds" -v j="$jobs" \
    'BEGIN { printf "%.0f", (s > 0 ? n / s / j : 0) }'
}

for module in "${modules[@]}"; do
  target=$PWD/$build/fuzz/fuzz_${module,,}
  replay "$module" "$target"
  if [ "$mode" = long ]; then
    long_run "$module" "$target" "${2:-3000000}" "${3:-$(nproc)}"
  else
    short_run "$module" "$target"
  fi
done
echo "fuzz: $passed passed, 0 failed"
