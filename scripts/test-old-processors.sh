#!/usr/bin/env bash
# The real module bytes on emulated old processors. Builds linux_host/, our
# own small 32-bit Linux host for the modules: it maps each module as the
# system's loader would (sections, relocations, imports answered by
# recording functions), gives it a thread block for its exception frames,
# and plays the host through on_init, MSG_RESET, a frame for each worked
# layout (margins, image rectangles and the very pixels) and the pointer
# sends, with a careless host's x87 and MXCSR state around every call.
#
# Each module runs under qemu-i386-static four times:
#   pentium2   -cpu pentium2: no SSE at all; any SSE instruction faults
#   default    qemu's default processor: SSE2 and fast string moves, so the
#              modules copy frames of these sizes with rep movsb
#   coreduo    -cpu coreduo: SSE2 without fast string moves, so the modules
#              ask the system about SSE and copy with their SSE2 routines
#   no-os-sse  coreduo with the module's SSE probe patched to ud2 (found
#              through build/modules/dist/<Module>.map), as under a system
#              that does not enable SSE: the module's own exception frame
#              must catch the fault and the copies fall back to i586 code.
#              (On the default processor the probe never runs for these
#              frames, so patching it there would show nothing.)
# qemu is named explicitly, also where the kernel runs 32-bit code itself,
# so the processor model is always the one asked for. Prints each run's
# failures and counts (the whole output is kept in build/old-processors/)
# and one "N passed, N failed" total over all runs; a run that ends without
# its count line counts as one failure.
set -euo pipefail
cd "$(dirname "$0")/.."

make --no-print-directory modules
loader=build/old-processors/module_loader
linux_host/build.sh "$loader"
logs=build/old-processors
mkdir -p "$logs"

modules=("Tandemis 98" "Tandemis97 97" "Tandemis96 96")
total_passed=0
total_failed=0

# One run: name, then the qemu and loader arguments.
run() {
  local name=$1 log=$logs/$1.log counts passed failed
  shift
  qemu-i386-static "$@" >"$log" 2>&1 || true
  grep -v '^PASS ' "$log" | grep -v ' passed, [0-9]* failed$' |
    sed "s/^/  $name: /" || true
  counts=$(grep -oE '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1 || true)
  if [ -z "$counts" ]; then
    echo "  $name: ended without its count (see $log)"
    total_failed=$((total_failed + 1))
    return
  fi
  passed=${counts%% passed*}
  failed=${counts##*passed, }
  failed=${failed%% failed}
  echo "run $name: $counts"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

for entry in "${modules[@]}"; do
  read -r module version <<<"$entry"
  file=dist/$module.auf
  map=build/modules/dist/$module.map
  run "$module-pentium2" -cpu pentium2 "$loader" --host "$version" "$file"
  run "$module-default" "$loader" --host "$version" "$file"
  run "$module-coreduo" -cpu coreduo "$loader" --host "$version" "$file"
  if [ -f "$map" ]; then
    run "$module-no-os-sse" -cpu coreduo "$loader" --host "$version" \
      --ud2-probe "$map" "$file"
  else
    echo "  $module-no-os-sse: no linker map $map, so the SSE probe cannot be patched"
    total_failed=$((total_failed + 1))
  fi
done

echo "old processors: $total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
