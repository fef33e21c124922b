#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer), checks that the committed seeds are what
# fuzz/make_seeds.py makes from the shared tables, replays the kept corpus
# (the seeds and the kept-<sha1> inputs of a long run, made as
# docs/fuzzing.md records) and regression inputs on each module, then
# fuzzes each module. Last, the long run's check is itself checked on two
# tiny long runs of the first module: one cut short by its time limit must
# be refused, one that runs its whole share accepted.
#   scripts/test-fuzz.sh                  short run: FUZZ_SECONDS per module
#                                         (default 20)
#   scripts/test-fuzz.sh long [RUNS [JOBS]]
#                                         long run: RUNS inputs per module
#                                         (default 3000000), spread over JOBS
#                                         parallel jobs (default: all cores)
# Fuzzing starts from a copy of the corpus and adds nothing to the tree; an
# input that fails is copied to build/fuzz-failures/. With FUZZ_WORK set,
# the grown corpora and the logs are kept in that directory. FUZZ_MODULES
# names the modules to run (default: all three); FUZZ_OPTIONS adds libFuzzer
# options to the fuzzing runs (not to the replay).
# A replay passes only when every kept input ran, and there was at least
# one; a long run only when every job exited cleanly and ran its whole
# share of the inputs asked for.
# Besides, the plain replay driver of the native build runs a batch of
# FUZZ_GENERATED inputs per module (default 20000) made by fuzz/generate.cpp
# from the kept inputs and a seed drawn for each run and printed first;
# DUOSCOPE_REPLAY_SEED=SEED makes the same batch again. A failure names the
# input as "generated SEED:INDEX". The generator built for the 32-bit
# loader must make the same batch as the native one, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-short}
build=build/fuzz
read -r -a modules <<<"${FUZZ_MODULES:-Tandemis Tandemis97 Tandemis96}"
read -r -a options <<<"${FUZZ_OPTIONS:-}"

scripts/build.sh fuzz native
[ -z "${DUOSCOPE_BUILD_ONLY:-}" ] || exit 0 # asked to build alone

if [ -n "${FUZZ_WORK:-}" ]; then
  scratch=$FUZZ_WORK
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi

# Each replay and each run is one step; the last line counts them.
passed=0

# The generated replays running beside the fuzzing, by module.
declare -A generated_pid

stop_failed() {
  local pid
  for pid in "${generated_pid[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  echo "fuzz: $passed passed, 1 failed"
  exit 1
}

replay() {
  local module=$1 target=$2
  local inputs=() folder found
  # A folder emptied or gone would otherwise pass unnoticed; and named no
  # input at all, libFuzzer would fuzz instead of replaying.
  for folder in "fuzz/corpus/$module" fuzz/regressions; do
    mapfile -t found < <(find "$folder" -type f 2>/dev/null | sort)
    if [ "${#found[@]}" = 0 ]; then
      echo "fuzz: $module has no kept inputs in $folder" >&2
      stop_failed
    fi
    inputs+=("${found[@]}")
  done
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
  local ran
  ran=$(grep -c '^Executed ' "$scratch/replay.log" || true)
  if [ "$ran" != "${#inputs[@]}" ]; then
    tail -n 20 "$scratch/replay.log"
    echo "fuzz: $module ran $ran of its ${#inputs[@]} kept inputs" >&2
    stop_failed
  fi
  echo "fuzz: $module replayed $ran kept inputs"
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

# The inputs a run's log says it executed; 0 for a log that is missing or
# says nothing.
runs_in() {
  if [ ! -f "$1" ]; then
    echo 0
    return
  fi
  sed -n 's/^stat::number_of_executed_units: *//p' "$1" |
    awk '{ total += $1 } END { print total + 0 }'
}

short_run() {
  local module=$1 target=$2 seconds=${FUZZ_SECONDS:-20}
  local work=$scratch/$module
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "fuzz/corpus/$module"/* "$work/corpus/"
  if ! "$target" -max_total_time="$seconds" -max_len=1024 \
    -print_final_stats=1 "${options[@]}" -artifact_prefix="$work/" \
    "$work/corpus" >"$work/run.log" 2>&1; then
    tail -n 60 "$work/run.log"
    echo "fuzz: $module failed on the input" \
      "$(keep_failures "$work" "$module" | tr '\n' ' ')" >&2
    stop_failed
  fi
  local inputs
  inputs=$(runs_in "$work/run.log")
  if [ "$inputs" = 0 ]; then
    tail -n 20 "$work/run.log"
    echo "fuzz: $module ran no inputs in ${seconds}s" >&2
    stop_failed
  fi
  echo "fuzz: $module ran $inputs inputs in ${seconds}s, 0 failures," \
    "$(rate "$inputs" "$seconds" 1) inputs per second"
  passed=$((passed + 1))
}

# The jobs that exited non-zero, each with the end of its log; the end of
# libFuzzer's own log where it names none.
show_failed_jobs() {
  local work=$1 job code failed
  failed=$(sed -n -E \
    's/^=+ Job ([0-9]+) exited with exit code (-?[1-9][0-9]*) .*/\1 \2/p' \
    "$work/jobs.log")
  if [ -z "$failed" ]; then
    tail -n 20 "$work/jobs.log"
    return
  fi
  while read -r job code; do
    echo "job $job exited with status $code; its log ends:"
    tail -n 8 "$work/fuzz-$job.log" 2>/dev/null | sed 's/^/  /'
  done <<<"$failed"
}

# A long run of one module: RUNS inputs over JOBS jobs in the folder WORK,
# with the libFuzzer options that follow. Returns 1, saying why, unless
# every job exited cleanly and ran its whole share.
long_run() {
  local module=$1 target=$2 runs=$3 jobs=$4 work=$5
  shift 5
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "fuzz/corpus/$module"/* "$work/corpus/"
  local start=$SECONDS status=0
  local share=$(((runs + jobs - 1) / jobs))
  # Each job stops after its share of the runs, and writes its log to
  # fuzz-<job>.log; a failing job stops alone and leaves its input behind.
  # libFuzzer exits non-zero when any job did.
  (cd "$work" && "$target" -jobs="$jobs" -workers="$jobs" -runs="$share" \
    -max_len=1024 -print_final_stats=1 "$@" \
    -artifact_prefix="$work/" corpus >"$work/jobs.log" 2>&1) || status=$?
  local seconds=$((SECONDS - start)) inputs=0 short=() job ran kept failures
  for ((job = 0; job < jobs; job++)); do
    ran=$(runs_in "$work/fuzz-$job.log")
    inputs=$((inputs + ran))
    if [ "$ran" -lt "$share" ]; then
      short+=("job $job ran $ran")
    fi
  done
  kept=$(keep_failures "$work" "$module")
  failures=$(grep -c . <<<"$kept" || true)
  echo "fuzz: $module ran $inputs inputs in ${seconds}s over $jobs jobs," \
    "$failures failures, $(rate "$inputs" "$seconds" "$jobs") inputs per" \
    "second per job"
  if [ "$failures" != 0 ]; then
    grep -h -B2 -A12 -E 'the input fails at|differs from the model' \
      "$work"/fuzz-*.log | head -n 60
    echo "fuzz: $module failed on the inputs" $kept >&2
    return 1
  fi
  if [ "$status" != 0 ]; then
    show_failed_jobs "$work"
    echo "fuzz: $module: the fuzzer exited with status $status" >&2
    return 1
  fi
  if [ "${#short[@]}" != 0 ]; then
    echo "fuzz: $module ran $inputs of the $runs inputs asked for; each of" \
      "$jobs jobs should have run $share:" >&2
    printf '  %s\n' "${short[@]}" >&2
    return 1
  fi
}

# The long run's check, tried on two tiny long runs of one module without
# FUZZ_OPTIONS: 64 inputs over two jobs, which each run their whole share,
# must be accepted; two billion over two jobs stopped after a second each
# must be refused for running short of the share, and for nothing else.
check_long_run_check() {
  local module=$1 target=$2 whole=$scratch/long-run-whole cut=$scratch/long-run-cut
  if ! long_run "$module" "$target" 64 2 "$whole" >"$whole.out" 2>&1; then
    cat "$whole.out"
    echo "fuzz: the long run's check refused a tiny long run of $module" \
      "that ran its whole share" >&2
    stop_failed
  fi
  if long_run "$module" "$target" 2000000000 2 "$cut" -max_total_time=1 \
    >"$cut.out" 2>&1; then
    cat "$cut.out"
    echo "fuzz: the long run's check accepted a long run of $module cut" \
      "short by -max_total_time=1" >&2
    stop_failed
  fi
  if ! grep -q 'inputs asked for; each of 2 jobs should have run' "$cut.out"; then
    cat "$cut.out"
    echo "fuzz: the long run's check refused a long run of $module cut" \
      "short, but not for running short" >&2
    stop_failed
  fi
  echo "fuzz: the long run's check accepts a whole tiny long run of $module" \
    "and refuses one cut short ($(sed -n -E \
      's/.* ran ([0-9]+) of the ([0-9]+) inputs asked for.*/\1 of \2 inputs run/p' \
      "$cut.out"))"
  passed=$((passed + 1))
}

# The generator built natively and as the 32-bit loader is built makes the
# same batch: the count of inputs and bytes and a digest of them.
check_generator_builds() {
  local sources=(fuzz/generate.cpp fuzz/input_files.cpp fuzz/generate_digest.cpp)
  local build kept=(fuzz/corpus/Tandemis fuzz/regressions) native i686
  build=$scratch/generator
  mkdir -p "$build"
  if ! clang++-14 -std=c++17 -O2 -Wall -Wextra -Werror -o "$build/native" \
    "${sources[@]}" ||
    ! i686-linux-gnu-g++ -std=c++17 -O2 -march=i686 -mno-sse -mfpmath=387 \
      -Wall -Wextra -Werror -static -o "$build/i686" "${sources[@]}"; then
    echo "fuzz: the generator does not build natively and for i686" >&2
    stop_failed
  fi
  native=$("$build/native" "$generated_seed" 2000 "${kept[@]}")
  i686=$("$build/i686" "$generated_seed" 2000 "${kept[@]}")
  if [ "$native" != "$i686" ]; then
    printf 'native: %s\ni686:   %s\n' "$native" "$i686"
    echo "fuzz: the generator's i686 build makes another batch" >&2
    stop_failed
  fi
  echo "fuzz: the generator makes the same batch natively and for i686: $native"
  passed=$((passed + 1))
}

# Each module's plain replay driver runs the generated batch, the three side
# by side and beside the fuzzing runs, whose length is fixed in seconds;
# each module that runs its whole batch passes one step.
generated_count=${FUZZ_GENERATED:-20000}
generated_logs=$scratch/generated

start_generated() {
  local module
  mkdir -p "$generated_logs"
  for module in "${modules[@]}"; do
    (
      start=$SECONDS
      status=0
      "build/native/fuzz/fuzz_replay_${module,,}" --generated \
        "$generated_seed" "$generated_count" "fuzz/corpus/$module" \
        fuzz/regressions || status=$?
      echo "$((SECONDS - start))" >"$generated_logs/$module.seconds"
      exit "$status"
    ) >"$generated_logs/$module.log" 2>&1 &
    generated_pid[$module]=$!
  done
}

finish_generated() {
  local module failed=0 times=()
  for module in "${modules[@]}"; do
    if wait "${generated_pid[$module]}" &&
      grep -qx "ran $generated_count generated inputs" \
        "$generated_logs/$module.log"; then
      passed=$((passed + 1))
      times+=("$module $(cat "$generated_logs/$module.seconds")s")
      continue
    fi
    tail -n 40 "$generated_logs/$module.log"
    echo "fuzz: $module fails on generated inputs of seed $generated_seed;" \
      "DUOSCOPE_REPLAY_SEED=$generated_seed makes them again" >&2
    failed=1
  done
  [ "$failed" = 0 ] || stop_failed
  local joined
  joined=$(printf '%s, ' "${times[@]}")
  echo "fuzz: each module ran $generated_count generated inputs of seed" \
    "$generated_seed, side by side: ${joined%, }"
}

rate() {
  local inputs=$1 seconds=$2 jobs=$3
  awk -v n="$inputs" -v s="$seconds" -v j="$jobs" \
    'BEGIN { printf "%.0f", (s > 0 ? n / s / j : 0) }'
}

long_runs=${2:-3000000}
long_jobs=${3:-$(nproc)}
if [ "$mode" = long ] &&
  ! [[ "$long_runs" =~ ^[1-9][0-9]*$ && "$long_jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: long runs take a number of inputs and of jobs above 0," \
    "not '$long_runs' and '$long_jobs'" >&2
  exit 2
fi

if ! python3 fuzz/make_seeds.py --check; then
  echo "fuzz: the committed seeds are not what fuzz/make_seeds.py makes" >&2
  stop_failed
fi
passed=$((passed + 1))

generated_seed=${DUOSCOPE_REPLAY_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
if ! [[ "$generated_seed" =~ ^[0-9]{1,10}$ ]] ||
  ((10#$generated_seed > 4294967295)); then
  echo "fuzz: DUOSCOPE_REPLAY_SEED takes a number from 0 to 4294967295," \
    "not '$generated_seed'" >&2
  exit 2
fi
generated_seed=$((10#$generated_seed))
echo "fuzz: generated inputs of seed $generated_seed"
check_generator_builds
start_generated

for module in "${modules[@]}"; do
  target=$PWD/$build/fuzz/fuzz_${module,,}
  replay "$module" "$target"
  if [ "$mode" = long ]; then
    long_run "$module" "$target" "$long_runs" "$long_jobs" \
      "$scratch/$module" "${options[@]}" || stop_failed
    passed=$((passed + 1))
  else
    short_run "$module" "$target"
  fi
done
finish_generated
check_long_run_check "${modules[0]}" "$PWD/$build/fuzz/fuzz_${modules[0],,}"
echo "fuzz: $passed passed, 0 failed"
