#!/usr/bin/env bash
# The real module bytes on emulated old processors. Builds linux_host/, our
# own small 32-bit Linux host for the modules: it maps each module as the
# system's loader would (sections, relocations, imports answered by
# recording functions), gives it a thread block for its exception frames,
# and plays the host through on_init, MSG_RESET, a frame for each worked
# layout (margins, image rectangles and the very pixels) and the pointer
# sends, with a careless host's x87 and MXCSR state around every call. The
# host's changes from inside each service of on_process and the pair given
# up and made again under a frame on screen are no longer scripted here:
# they are kept fuzz inputs (fuzz/corpus/<Module>/:
# seed-host-change-*-in-each-service, seed-remade-pair-*,
# seed-notifications-*), replayed on the real bytes and judged by the fuzz
# model.
#
# Each module runs under qemu-i386-static six times:
#   pentium2     -cpu pentium2: no SSE at all; any SSE instruction faults
#   default      qemu's default processor: SSE2 and fast string moves, so the
#                modules copy frames of these sizes with rep movsb
#   coreduo      -cpu coreduo: SSE2 without fast string moves, so the modules
#                ask the system about SSE and copy with their SSE2 routines
#   sse-refused  a system that refuses SSE on an SSE2 processor, as Windows
#                95 and NT 4.0 do: CPUID reports SSE2 and every SSE
#                instruction faults. -cpu coreduo,-sse does that in qemu's
#                user mode, which enables SSE (CR4.OSFXSR) exactly where the
#                SSE bit is set; the modules read only the SSE2 bit. Their
#                own, unpatched probe must fault once, at its SSE
#                instruction (found through build/modules/dist/<Module>.map),
#                and its handler must carry on to the i586 copies; a wrong
#                answer or a wrong place to resume meets the next SSE
#                instruction or stray bytes. The loader's C library would
#                pick SSE2 routines by CPUID and fault too, so it is told
#                to keep to its i386 ones.
#   sse-refused-stepped
#                the same, with every instruction of every call into the
#                module stepped under the trap flag, and of the handler of
#                its own exception frame that catches the probe's fault:
#                the handler must have run, stepped from its entry to its
#                return.
#   no-cpuid     -cpu pentium2 as a processor without CPUID (a 486 has none):
#                qemu lets the EFLAGS ID bit change and runs CPUID on every
#                model, so the loader steps every instruction of every call
#                into the module, from the entry point to on_exit, puts the
#                ID bit back to 0 after each and ends the run if CPUID, with
#                any prefixes, is about to run.
# In both stepped runs each call is stepped from its first instruction to
# the trap at its return: whatever clears the trap flag (popfd, iretd, a
# handler's context) is stepped on, the flag set again, and a call that
# returns without that last trap ends the run, naming the last instruction
# stepped. Each image there has its width and height divided by up to 16
# (ratios kept, so the layouts are the worked ones; down to a 256th of the
# pixels), which keeps stepping cheap.
# In each run but the stepped ones, the loader also counts the instructions
# of on_process, stepped, for a new frame and the same frame at a few sizes,
# against a budget from the bytes the module must copy
# (linux_host/frame_work.cpp): work judged by a count, not by a clock.
# Beside them, tests/copy/cache_size_i686.cpp runs the module's reading of
# the cache leaves built for i686, where size_t has 32 bits, on cache sizes
# that do not fit it.
#
# Beside them, each module replays fuzz inputs on its real bytes
# (linux_host/replay_*.cpp, the driver fuzz/replay.cpp and the model
# fuzz/model.cpp that the native fuzz target uses): every kept input
# (fuzz/corpus/<Module>/ and fuzz/regressions/) and REPLAY_INPUTS inputs
# generated from a seed the stage prints (DUOSCOPE_REPLAY_SEED sets it), on
# the pentium2, qemu's default, the coreduo, the coreduo with SSE refused
# (every input's probe fault, once, at the probe, and at least one input
# faulting there) and the processor without CPUID, where every instruction
# of the module is stepped: there the kept inputs and the first
# REPLAY_STEPPED_INPUTS of the same batch, and of those only the inputs
# whose copies the model puts at the replay's bound (it prints how many
# were skipped). A
# failure prints the command that replays its input alone.
#
# Then the controls: the broken builds of Tandemis.auf that
# tests/modules/broken/controls.txt gives this stage, each with one fault of
# what the loader checks on the processor, run the same six ways. Each must
# fail, and every failure it gives must print the words of its one rule;
# any other outcome fails the stage. Each control's failures must also fail
# every other rule's verdict, and a sound Tandemis.auf's every verdict.
#
# Time limits follow from this machine as it is now, so that a slower or
# busier machine passes and a module that loops, say on its own fault,
# still fails the stage with its name and processor instead of hanging it:
#   - the loader's start (no module: it prints its usage) is timed
#     PACE_SAMPLES times first, and once more before each module, beside
#     whatever else the machine runs at that moment; the pace is the
#     slowest of the last PACE_SAMPLES starts. Each module's first run, on
#     the pentium2, may take START_FACTOR times the pace;
#   - that first run is the module's calibration (each broken build is a
#     module of its own): every other unstepped run of the module may take
#     RUN_FACTOR times it; the two stepped runs, the longest, STEP_FACTOR
#     times it, stretched by as much as the pace, timed again just before,
#     has slowed since the first run;
#   - each module's first replay, on the pentium2 with
#     REPLAY_CALIBRATION_INPUTS generated inputs, may take START_FACTOR
#     times the pace; its time per input, for the inputs of each other
#     replay, sets that replay's base: the unstepped ones may take
#     RUN_FACTOR times it, each slice of the stepped one REPLAY_STEP_FACTOR
#     times its share, stretched by the pace as the stepped runs are.
#     Measured here at load 3 to 20, side by side on eight cores: the
#     unstepped replays took 0.6 to 3.4 times their base, the slices of the
#     stepped ones up to 54 times their share (each stepped instruction
#     costs the emulator a signal and about five system calls, which a
#     loaded machine slows far more than the calibration's plain run);
#   - no limit is below FLOOR_MS.
# Measured here, an 8-core machine with other work on it, and bound to two
# cores while eight busy loops ran (spread over all cores, and all on the
# same two), beside the other stages of the test command at load 40 to 60,
# and bound to two cores with eight busy loops on them at that load: the
# start took 0.1 to 3.6 s; a module's first run up to 9 times the start;
# its other unstepped runs up to 2.7 times its first; its stepped run up
# to 11.5 times its first (2.4 s at most without the loops, 17.7 s beside
# the other stages, 169 s on the two crowded cores). Each factor leaves at
# least eight times the largest ratio seen, and the floor alone more than
# ten times the slowest stepped run without the loops.
#
# The modules' runs, their replays and the controls run side by side, as
# many at once as there are cores (nproc), each job's output kept apart and
# printed in order once all are done.
#
# qemu is named explicitly, also where the kernel runs 32-bit code itself,
# so the processor model is always the one asked for. Prints each run's
# failures, counts and time (the whole output is kept in
# build/old-processors/) and one "N passed, N failed" total over all runs
# and controls. A run that overruns its limit, ends without its count line,
# exits non-zero or passes nothing counts as one failure more, whatever
# its count line says.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/controls.sh
source scripts/controls.sh
read_controls old-processors

readonly START_FACTOR=200
readonly RUN_FACTOR=30
readonly STEP_FACTOR=100
readonly FLOOR_MS=30000
readonly PACE_SAMPLES=3
readonly REPLAY_INPUTS=20000
# The inputs of each module's first replay, which sets its replays' limits.
readonly REPLAY_CALIBRATION_INPUTS=500
readonly REPLAY_STEP_FACTOR=800
# The processor without CPUID steps the kept inputs and the first
# REPLAY_STEPPED_INPUTS of the batch, shared out among REPLAY_STEPPED_SLICES
# runs. Every instruction stepped costs a trap, on average about 4,700 an
# input even where it copies nothing (on_init, the messages and the drawing
# every input makes), so the whole batch stepped cost more than twice the
# other replays together and put the test command over its time; how the
# module chooses its copies without CPUID shows at any input's first copy.
readonly REPLAY_STEPPED_INPUTS=2000
readonly REPLAY_STEPPED_SLICES=2

scripts/build.sh modules broken loader >/dev/null
logs=build/old-processors
loader=$logs/module_loader
replay=$logs/module_replay
cache_sizes=$logs/cache_sizes
[ -z "${DUOSCOPE_BUILD_ONLY:-}" ] || exit 0 # asked to build alone

total_passed=0
total_failed=0

now_ms() { echo $(($(date +%s%N) / 1000000)); }
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }
limit_of() { # factor, base in ms: the limit in ms, never below the floor
  local limit=$(($1 * $2))
  echo $((limit < FLOOR_MS ? FLOOR_MS : limit))
}

# The machine's pace: the loader started under qemu without a module,
# timed again before each module, beside whatever else the machine runs;
# start_ms is the slowest of the last PACE_SAMPLES starts.
pace_samples=()
sample_pace() {
  local start sample slowest=0
  start=$(now_ms)
  timeout --kill-after=5 "$(seconds "$FLOOR_MS")" \
    qemu-i386-static -cpu pentium2 "$loader" >/dev/null 2>&1 || true
  pace_samples+=($(($(now_ms) - start)))
  for sample in "${pace_samples[@]: -PACE_SAMPLES}"; do
    ((sample > slowest)) && slowest=$sample
  done
  start_ms=$slowest
}
for ((i = 0; i < PACE_SAMPLES; i++)); do sample_pace; done
echo "the loader starts in ${pace_samples[*]} ms"

# A limit set from a module's first run, stretched by as much as the
# loader's start has slowed down since that run.
paced() { # base in ms, the start at the base's time: the base now
  echo $(($1 * (start_ms > $2 ? start_ms : $2) / ($2 > 0 ? $2 : 1)))
}

# One run under a limit. Sets run_status, run_ms and run_counts (empty when
# the output holds no count line), and run_failures: the problems the run
# showed, one a line, "FAIL ..." lines among them; empty for a clean run.
run_once() {
  local log=$1 limit_ms=$2 processor=$3 start
  shift 3
  start=$(now_ms)
  run_status=0
  timeout --kill-after=5 "$(seconds "$limit_ms")" env "$@" >"$log" 2>&1 ||
    run_status=$?
  run_ms=$(($(now_ms) - start))
  run_counts=$(grep -oE '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1 || true)
  run_failures=$(grep '^FAIL ' "$log" || true)
  local problem=""
  if [ "$run_status" -eq 124 ] || [ "$run_status" -eq 137 ]; then
    problem="overran its limit of $(seconds "$limit_ms") s on processor $processor"
  elif [ -z "$run_counts" ]; then
    problem="ended without its count (exit $run_status)"
  elif [[ "$run_counts" == "0 passed,"* ]]; then
    problem="passed nothing"
  elif [ "$run_status" -ne 0 ] && [ -z "$run_failures" ]; then
    problem="exited with status $run_status without a failed check"
  elif [ "$run_status" -eq 0 ] && [ -n "$run_failures" ]; then
    problem="exited with status 0 after a failed check"
  fi
  if [ -n "$problem" ]; then
    run_failures+="${run_failures:+$'\n'}$problem"
  fi
}

# The problems of the sound Tandemis.auf's runs, as a control's are kept.
sound_failures=""

# A run of a real module: name, processor, limit, then the qemu environment
# and loader arguments. Its checks add to the total; each problem its
# checks did not count (overrun, no count, exit status, nothing passed)
# adds one failure more.
run() {
  local name=$1 processor=$2 limit_ms=$3 log=$logs/$1.log passed failed
  shift 3
  run_once "$log" "$limit_ms" "$processor" "$@"
  grep -v '^PASS ' "$log" | grep -v ' passed, [0-9]* failed$' |
    sed "s/^/  $name: /" || true
  passed=0
  failed=0
  if [ -n "$run_counts" ]; then
    passed=${run_counts%% passed*}
    failed=${run_counts##*passed, }
    failed=${failed%% failed}
  fi
  local uncounted
  uncounted=$(grep -vc '^FAIL ' <<<"$run_failures" || true)
  if [ -n "$run_failures" ] && [ "$uncounted" -gt 0 ]; then
    grep -v '^FAIL ' <<<"$run_failures" | sed "s/^/  $name: /"
    failed=$((failed + uncounted))
  fi
  echo "run $name: $passed passed, $failed failed ($run_ms ms, limit $(seconds "$limit_ms") s)"
  if [[ $name == Tandemis-* ]] && [ -n "$run_failures" ]; then
    sound_failures+="$(sed "s/^/$name: /" <<<"$run_failures")"$'\n'
  fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

# The six runs of one module file: name, host version, module file, linker
# map, then the function that runs each (run or control_run).
run_module() {
  local name=$1 version=$2 file=$3 map=$4 runner=$5 calibration unstepped
  local stepped module_ms module_start
  sample_pace
  calibration=$(limit_of "$START_FACTOR" "$start_ms")
  "$runner" "$name-pentium2" pentium2 "$calibration" \
    qemu-i386-static -cpu pentium2 "$loader" --host "$version" "$file"
  module_ms=$run_ms
  module_start=$start_ms
  unstepped=$(limit_of "$RUN_FACTOR" "$module_ms")
  "$runner" "$name-default" "qemu's default" "$unstepped" \
    qemu-i386-static "$loader" --host "$version" "$file"
  "$runner" "$name-coreduo" coreduo "$unstepped" \
    qemu-i386-static -cpu coreduo "$loader" --host "$version" "$file"
  "$runner" "$name-sse-refused" "coreduo,-sse" "$unstepped" \
    GLIBC_TUNABLES=glibc.cpu.hwcaps=-SSE2 \
    qemu-i386-static -cpu coreduo,-sse "$loader" --host "$version" \
    --sse-refused "$map" "$file"
  sample_pace
  echo "$name: the loader starts in ${pace_samples[*]: -PACE_SAMPLES} ms now"
  stepped=$(limit_of "$STEP_FACTOR" "$(paced "$module_ms" "$module_start")")
  "$runner" "$name-sse-refused-stepped" "coreduo,-sse" "$stepped" \
    GLIBC_TUNABLES=glibc.cpu.hwcaps=-SSE2 \
    qemu-i386-static -cpu coreduo,-sse "$loader" --host "$version" \
    --sse-refused "$map" --stepped "$file"
  "$runner" "$name-no-cpuid" "pentium2 with the ID flag fixed" "$stepped" \
    qemu-i386-static -cpu pentium2 "$loader" --host "$version" --no-cpuid "$file"
}

# The replay's processors: the qemu processor, the environment it needs and
# the replay's own options, by name.
replay_processor() { # name; sets cpu, cpu_env and replay_options
  local module=$2
  cpu_env=()
  replay_options=()
  case $1 in
  pentium2) cpu=(-cpu pentium2) ;;
  default) cpu=() ;;
  coreduo) cpu=(-cpu coreduo) ;;
  sse-refused)
    cpu_env=(GLIBC_TUNABLES=glibc.cpu.hwcaps=-SSE2)
    cpu=(-cpu "coreduo,-sse")
    replay_options=(--sse-refused "build/modules/dist/$module.map")
    ;;
  no-cpuid)
    cpu=(-cpu pentium2)
    replay_options=(--no-cpuid)
    ;;
  esac
}

# One replay of a module's inputs: run name, module, host version,
# processor, limit, generated inputs, then more of the replay's options.
replay_run() {
  local name=$1 module=$2 version=$3 processor=$4 limit_ms=$5 count=$6
  shift 6
  replay_processor "$processor" "$module"
  run "$name" "$processor" "$limit_ms" \
    "${cpu_env[@]}" qemu-i386-static "${cpu[@]}" "$replay" --host "$version" \
    --processor "$processor" "${replay_options[@]}" "$@" \
    --run-with "${cpu_env[*]:+${cpu_env[*]} }qemu-i386-static ${cpu[*]}" \
    --generated "$seed" "$count" "dist/$module.auf" "fuzz/corpus/$module" \
    fuzz/regressions
}

# Runs a function beside the others, at most max_jobs at once: its output
# and the counts and failures it gathers are kept for the fold.
jobs_dir=$logs/jobs
rm -rf "$jobs_dir"
mkdir -p "$jobs_dir"
max_jobs=$(nproc)
job_names=()
start_job() { # name, then the command
  local name=$1
  shift
  while [ "$(jobs -rp | wc -l)" -ge "$max_jobs" ]; do
    wait -n || true
  done
  job_names+=("$name")
  (
    total_passed=0 total_failed=0 sound_failures="" broken_failures=""
    "$@" >"$jobs_dir/$name.out" 2>&1
    declare -p total_passed total_failed sound_failures broken_failures \
      >"$jobs_dir/$name.vars"
  ) &
}

seed=${DUOSCOPE_REPLAY_SEED:-$(((RANDOM << 15 | RANDOM) % 1000000))}
echo "replay: $REPLAY_INPUTS inputs a module generated from seed $seed"

# Each module's first replay, one after another before anything runs beside
# them: its time per input sets the limits of the module's other replays.
declare -A replay_base_ms=() replay_base_start=()
for entry in "Tandemis 98" "Tandemis97 97" "Tandemis96 96"; do
  read -r module version <<<"$entry"
  sample_pace
  replay_run "$module-replay-calibration" "$module" "$version" pentium2 \
    "$(limit_of "$START_FACTOR" "$start_ms")" "$REPLAY_CALIBRATION_INPUTS"
  kept=$(find "fuzz/corpus/$module" fuzz/regressions -type f | wc -l)
  replay_base_ms[$module]=$((run_ms * (REPLAY_INPUTS + kept) /
    (REPLAY_CALIBRATION_INPUTS + kept)))
  replay_base_start[$module]=$start_ms
done

for entry in "Tandemis 98" "Tandemis97 97" "Tandemis96 96"; do
  read -r module version <<<"$entry"
  start_job "$module" run_module "$module" "$version" "dist/$module.auf" \
    "build/modules/dist/$module.map" run
  base=$(paced "${replay_base_ms[$module]}" "${replay_base_start[$module]}")
  for processor in pentium2 default coreduo sse-refused; do
    start_job "$module-replay-$processor" replay_run \
      "$module-replay-$processor" "$module" "$version" "$processor" \
      "$(limit_of "$RUN_FACTOR" "$base")" "$REPLAY_INPUTS"
  done
  # Stepped, the longest: the batch shared out among runs side by side.
  for ((slice = 0; slice < REPLAY_STEPPED_SLICES; slice++)); do
    kept_elsewhere=()
    if ((slice > 0)); then
      kept_elsewhere=(--generated-only) # the first slice replays them
    fi
    start_job "$module-replay-no-cpuid-$slice" replay_run \
      "$module-replay-no-cpuid-$slice" "$module" "$version" no-cpuid \
      "$(limit_of "$REPLAY_STEP_FACTOR" \
        $((base * REPLAY_STEPPED_INPUTS / REPLAY_INPUTS / REPLAY_STEPPED_SLICES)))" \
      $((REPLAY_STEPPED_INPUTS / REPLAY_STEPPED_SLICES)) \
      --first $((slice * REPLAY_STEPPED_INPUTS / REPLAY_STEPPED_SLICES)) \
      "${kept_elsewhere[@]}"
  done
done

start_job cache-sizes-i686 run "cache-sizes-i686" pentium2 \
  "$(limit_of "$START_FACTOR" "$start_ms")" \
  qemu-i386-static -cpu pentium2 "$cache_sizes"

# A run of a broken build: its problems are gathered for the verdict.
control_run() {
  local name=$1 processor=$2 limit_ms=$3
  shift 3
  run_once "$logs/$name.log" "$limit_ms" "$processor" "$@"
  if [ -n "$run_failures" ]; then
    broken_failures+="$(sed "s/^/$name: /" <<<"$run_failures")"$'\n'
  fi
}

for broken in "${control_names[@]}"; do
  start_job "broken-$broken" run_module "broken-$broken" 98 \
    "build/modules/broken/$broken.auf" "build/modules/broken/$broken.map" \
    control_run
done
wait

# The verdict on a control's problems, one a line: there are some, and each
# is a failed check that prints the words of the rule.
# Problem lines read "<run>: <problem>", a failed check's problem "FAIL
# <check>: <what it found>".
# No pipe into grep -q: its early exit would fail the writer under pipefail.
rule_alone() { # words, problems
  local problems found
  problems=$(grep -v '^$' <<<"$2" || true)
  found=$(sed -E 's/^[^:]+: FAIL //' <<<"$problems")
  [ -n "$problems" ] && ! grep -qvE '^[^:]+: FAIL ' <<<"$problems" &&
    ! grep -qvF -e "$1" <<<"$found"
}

# The calibrating replays ran in this shell: their counts come first.
stage_passed=$total_passed
stage_failed=$total_failed
all_sound_failures=$sound_failures
# Prints a job's output and adds what it gathered; a control's problems get
# their verdict here.
fold_job() { # name
  local name=$1 total_passed=0 total_failed=0 sound_failures=""
  local broken_failures="" broken rule
  cat "$jobs_dir/$name.out"
  if [ ! -f "$jobs_dir/$name.vars" ]; then
    echo "FAIL $name ended before it gave its counts"
    stage_failed=$((stage_failed + 1))
    return
  fi
  # shellcheck disable=SC1090
  source "$jobs_dir/$name.vars"
  stage_passed=$((stage_passed + total_passed))
  stage_failed=$((stage_failed + total_failed))
  all_sound_failures+=$sound_failures
  if [[ $name != broken-* ]]; then
    return
  fi
  broken=${name#broken-}
  rule=${control_rule[$broken]}
  control_failures[$broken]=$broken_failures
  if rule_alone "${control_words[$broken]}" "$broken_failures"; then
    echo "PASS broken $broken fails for its rule alone: $rule"
    stage_passed=$((stage_passed + 1))
  else
    echo "FAIL broken $broken should fail for its rule alone, $rule" \
      "(\"${control_words[$broken]}\"); its runs said:"
    grep -v '^$' <<<"${broken_failures:-nothing failed}" | sed 's/^/     /'
    stage_failed=$((stage_failed + 1))
  fi
}

for name in "${job_names[@]}"; do
  fold_job "$name"
done
out=$(check_controls_apart rule_alone "$all_sound_failures")
echo "$out"
stage_passed=$((stage_passed + $(grep -c '^PASS ' <<<"$out" || true)))
stage_failed=$((stage_failed + $(grep -c '^FAIL ' <<<"$out" || true)))

echo "old processors: $stage_passed passed, $stage_failed failed"
[ "$stage_failed" -eq 0 ]
