#!/usr/bin/env bash
# The real module bytes on emulated old processors. Builds linux_host/, our
# own small 32-bit Linux host for the modules: it maps each module as the
# system's loader would (sections, relocations, imports answered by
# recording functions), gives it a thread block for its exception frames,
# and plays the host through on_init, MSG_RESET, a frame for each worked
# layout (margins, image rectangles and the very pixels), the pointer sends
# and the host call backs of tests/cases/host_callback_behaviours.h (a
# change made from inside each service of on_process before it answers),
# with a careless host's x87 and MXCSR state around every call.
#
# Each module runs under qemu-i386-static five times:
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
#   no-cpuid     -cpu pentium2 as a processor without CPUID (a 486 has none):
#                qemu lets the EFLAGS ID bit change and runs CPUID on every
#                model, so the loader runs each call into the module up to
#                the end of the first frame (where the processor is read)
#                under the trap flag, puts the ID bit back to 0 after every
#                instruction and ends the run if CPUID is about to run.
# Beside them, tests/copy/cache_size_i686.cpp runs the module's reading of
# the cache leaves built for i686, where size_t has 32 bits, on cache sizes
# that do not fit it.
# Each run has a time limit of RUN_LIMIT seconds (default 5; a run took
# 130 to 280 ms here with five other jobs on the machine), the no-cpuid runs
# one of STEP_RUN_LIMIT seconds (default 20; stepping, they took 3.1 to 5.4 s),
# so that a module that loops, say on its own fault, fails the stage with
# its name and processor instead of hanging it.
# qemu is named explicitly, also where the kernel runs 32-bit code itself,
# so the processor model is always the one asked for. Prints each run's
# failures, counts and time (the whole output is kept in
# build/old-processors/) and one "N passed, N failed" total over all runs; a
# run that ends without its count line counts as one failure.
set -euo pipefail
cd "$(dirname "$0")/.."

make --no-print-directory modules
loader=build/old-processors/module_loader
linux_host/build.sh "$loader"
logs=build/old-processors
mkdir -p "$logs"

modules=("Tandemis 98" "Tandemis97 97" "Tandemis96 96")
usual_limit=${RUN_LIMIT:-5}
step_limit=${STEP_RUN_LIMIT:-20}
limit=$usual_limit
total_passed=0
total_failed=0

# One run: name, processor, then the qemu environment and loader arguments.
run() {
  local name=$1 processor=$2 log=$logs/$1.log counts passed failed status
  local start
  start=$(date +%s%N)
  shift 2
  status=0
  timeout --kill-after=5 "$limit" env "$@" >"$log" 2>&1 || status=$?
  grep -v '^PASS ' "$log" | grep -v ' passed, [0-9]* failed$' |
    sed "s/^/  $name: /" || true
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "  $name: overran its limit of $limit s on processor $processor (see $log)"
    total_failed=$((total_failed + 1))
    return
  fi
  counts=$(grep -oE '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1 || true)
  if [ -z "$counts" ]; then
    echo "  $name: ended without its count (see $log)"
    total_failed=$((total_failed + 1))
    return
  fi
  passed=${counts%% passed*}
  failed=${counts##*passed, }
  failed=${failed%% failed}
  echo "run $name: $counts ($((($(date +%s%N) - start) / 1000000)) ms)"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

for entry in "${modules[@]}"; do
  read -r module version <<<"$entry"
  file=dist/$module.auf
  map=build/modules/dist/$module.map
  run "$module-pentium2" pentium2 \
    qemu-i386-static -cpu pentium2 "$loader" --host "$version" "$file"
  run "$module-default" "qemu's default" \
    qemu-i386-static "$loader" --host "$version" "$file"
  run "$module-coreduo" coreduo \
    qemu-i386-static -cpu coreduo "$loader" --host "$version" "$file"
  if [ -f "$map" ]; then
    run "$module-sse-refused" "coreduo,-sse" GLIBC_TUNABLES=glibc.cpu.hwcaps=-SSE2 \
      qemu-i386-static -cpu coreduo,-sse "$loader" --host "$version" \
      --sse-refused "$map" "$file"
  else
    echo "  $module-sse-refused: no linker map $map, so the probe's fault cannot be placed"
    total_failed=$((total_failed + 1))
  fi
  limit=$step_limit
  run "$module-no-cpuid" "pentium2 with the ID flag fixed" \
    qemu-i386-static -cpu pentium2 "$loader" --host "$version" --no-cpuid "$file"
  limit=$usual_limit
done

cache_sizes=$logs/cache_sizes
i686-linux-gnu-g++ -std=c++17 -O2 -march=i686 -mno-sse -mfpmath=387 \
  -Wall -Wextra -Werror -static -I. -o "$cache_sizes" \
  tests/copy/cache_size_i686.cpp runtime/processor.cpp
run "cache-sizes-i686" pentium2 qemu-i386-static -cpu pentium2 "$cache_sizes"

echo "old processors: $total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
