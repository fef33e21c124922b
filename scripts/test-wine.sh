#!/usr/bin/env bash
# Runs the conformance host, our own Win32 program, under 32-bit Wine and Xvfb: it
# loads the three real module files and checks each one. One Wine process
# does all the work, in one prefix kept under build/, created on first use
# and checked before each use.
#   test-wine.sh                      every check on the three modules
#   test-wine.sh ARGS...              the conformance host with these arguments
# DUOSCOPE_SEED fixes the seed of the random sequences (printed either way).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/i386-exec.sh
source scripts/i386-exec.sh
# shellcheck source=scripts/controls.sh
source scripts/controls.sh

bench=build/modules/conformance_host/conformance_host.exe
prefix_check=build/modules/conformance_host/prefix_check.exe
modules=(dist/Tandemis.auf dist/Tandemis97.auf dist/Tandemis96.auf)

# The broken builds whose rule this host checks: those that
# tests/modules/broken/controls.txt gives this stage, which the host has
# compiled in with their rules and words. CPUID without the ID-flag test
# shows only on a processor without CPUID, which neither Wine nor its
# emulator can be: the old-processor stage runs those.
read_controls wine

# Time limits. None is a fixed number of seconds: each is a factor of a
# calibration taken on this machine as the stage runs, so that a machine
# several times slower, or busy with other work, gets limits as many times
# longer, and a hang still ends the stage, naming what hung.
# - The speed unit: a fixed loop of shell arithmetic, single-threaded like
#   the emulator and each Wine process, timed as the stage starts. On an
#   8-core machine running 32-bit programs under qemu-user, busy with other
#   work (load 10 to 19), the unit took 0.56 s and the prefix check 95 to
#   105 s, about 190 units; bound to two cores beside eight busy loops, the
#   unit took 2.0 s and the prefix check 227 s, 114 units. Creating a
#   prefix took 150 to 410 s elsewhere (64-bit and 32-bit Wine), some 270
#   to 730 units of a 0.56 s unit. The limits, 1000 units for the check and
#   1400 for creating a prefix, leave room for the load to grow four- to
#   fivefold after the calibration; the floor is for a machine so fast that
#   a unit is lost in the time a process takes to start.
# - The prefix check, itself one Wine start that opens a window, is then
#   the unit of the conformance host's run. Its longest silence, the time
#   between two lines of output, is its own start plus one check, which
#   stayed below the prefix check's time in the runs above (166 s against
#   227 s on two cores). The host is stopped after four times the prefix
#   check without a new line (at least 120 s); its whole run, which grows
#   with the number of checks and controls, has no limit.
calibration_loops=100000
create_units=1400
check_units=1000
silence_factor=4
limit_floor=120

wine=/usr/lib/wine/wine
[ -x "$wine" ] || wine=$(command -v wine || true)
if [ -z "$wine" ]; then
  echo "test-wine: no 32-bit Wine; run scripts/setup.sh test as root" >&2
  exit 1
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver

# Under an emulator the checks that need the real processor are reported as
# not run, and the prefix is created natively by 64-bit Wine if present.
probe_i386 "$wine"
prefix_maker=$wine
case $i386_runs in
native)
  echo "test-wine: runs natively: $i386_why"
  export DUOSCOPE_EMULATED=0
  ;;
emulated)
  echo "test-wine: runs under emulation: $i386_why"
  export DUOSCOPE_EMULATED=1
  [ -x "$(dirname "$wine")/wine64" ] && prefix_maker=$(dirname "$wine")/wine64
  ;;
*)
  echo "test-wine: cannot run 32-bit programs: $i386_why; run scripts/setup.sh test as root" >&2
  exit 1
  ;;
esac

# Up to date with the tree (a no-op after `make modules`).
make --no-print-directory modules >/dev/null

export WINEPREFIX="$PWD/build/wine-prefix"
export WINEDEBUG=-all
# No .NET or HTML engine: their install dialogs would stop a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
export DUOSCOPE_WINESERVER="$wineserver"
mkdir -p build

# Milliseconds this machine takes now for a fixed loop of shell arithmetic.
speed_unit_ms() {
  local start end i
  start=$(date +%s%N)
  for ((i = 0; i < calibration_loops; i++)); do :; done
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

# FACTOR times MILLISECONDS, in whole seconds, at least the floor.
scaled_limit() {
  local seconds=$((($1 * $2 + 999) / 1000))
  echo $((seconds > limit_floor ? seconds : limit_floor))
}

# Runs a command on its own virtual X display, under timeout LIMIT (0 for
# none). The Wine server is stopped inside the X session, so nothing outlives
# Xvfb; SERVER_END is -k to kill it or -w to wait until it has saved the
# prefix and left. Stopped, timeout stops its whole process group: the X
# server and the emulated processes go with it. Run it in a subshell, which
# it replaces with timeout, so that the subshell's process id is timeout's.
timed_x_session() {
  local limit=$1 server_end=$2
  shift 2
  # shellcheck disable=SC2016
  exec timeout "$limit" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash -c 'status=0
"$@" || status=$?
"$DUOSCOPE_WINESERVER" '"$server_end"' 2>/dev/null || true
exit $status' in_x "$@"
}

# Runs a command on its own virtual X display within LIMIT seconds; WHAT
# names it if it does not end in time.
in_x_session() {
  local limit=$1 server_end=$2 what=$3 status=0
  shift 3
  (timed_x_session "$limit" "$server_end" "$@") || status=$?
  # After a time-out nothing inside could stop the server.
  "$wineserver" -k 2>/dev/null || true
  if [ $status -eq 124 ]; then
    echo "test-wine: $what hung: not done after its limit of $limit s" >&2
  fi
  return $status
}

create_prefix() {
  echo "test-wine: creating the Wine prefix $WINEPREFIX with $prefix_maker"
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  local start=$SECONDS status=0
  in_x_session "$create_limit" -w "creating the Wine prefix" \
    "$prefix_maker" wineboot -i || status=$?
  echo "test-wine: prefix created in $((SECONDS - start)) s, status $status"
}

# The prefix check's time is the unit of the conformance host's limit.
prefix_works() {
  local start=$SECONDS status=0
  in_x_session "$check_limit" -k "the prefix check ($prefix_check)" \
    "$wine" "$prefix_check" || status=$?
  check_seconds=$((SECONDS - start))
  echo "test-wine: prefix check finished in $check_seconds s, status $status"
  return $status
}

# A creation that crashed or was interrupted leaves a prefix without its
# system DLLs, which would fail every later run: make it once more, then stop.
ensure_prefix() {
  [ -d "$WINEPREFIX" ] || create_prefix
  prefix_works && return 0
  echo "test-wine: the Wine prefix cannot run a 32-bit program that loads USER32 and GDI32; creating it again"
  create_prefix
  prefix_works && return 0
  echo "test-wine: a newly created Wine prefix still cannot run a 32-bit program that loads USER32 and GDI32 ($WINEPREFIX); giving up" >&2
  exit 1
}

# Runs the conformance host on its own X display, its output shown and kept
# in the log, and stops it once the log has gained nothing for
# silence_limit seconds, naming the check it was in.
run_watched_host() {
  local progress=build/conformance_host.progress size last=-1 quiet_from=$SECONDS
  local status=0 session hung=''
  longest_silence=0
  : >"$log"
  : >"$progress"
  (timed_x_session 0 -k "$wine" "$bench" "$@") >"$log" 2>"$progress" &
  session=$!
  tail -n +1 -f --pid="$session" "$log" &
  while kill -0 "$session" 2>/dev/null; do
    sleep 1
    size=$(stat -c %s "$log")
    if [ "$size" -ne "$last" ]; then
      last=$size
      quiet_from=$SECONDS
    elif ((SECONDS - quiet_from > longest_silence)); then
      longest_silence=$((SECONDS - quiet_from))
      if ((longest_silence >= silence_limit)); then
        hung=$(grep -a '^running: ' "$progress" | tail -n 1 | tr -d '\r')
        hung=${hung#running: }
        echo "test-wine: the conformance host hung: no output for $silence_limit s;" \
          "the check it was in: ${hung:-none yet (Wine and the host starting)}" >&2
        kill -TERM "$session" 2>/dev/null || true
        break
      fi
    fi
  done
  wait "$session" || status=$?
  wait
  "$wineserver" -k 2>/dev/null || true
  [ -z "$hung" ] || return 1
  return $status
}

if [ $# -gt 0 ]; then
  args=("$@")
else
  seed=${DUOSCOPE_SEED:-$(date +%s)}
  args=(--seed "$seed" "${modules[@]}")
  cmake --build --preset modules --target broken_modules >/dev/null
  for control in "${control_names[@]}"; do
    args+=(--control "build/modules/broken/$control.auf")
  done
fi
[ -z "${DUOSCOPE_BUILD_ONLY:-}" ] || exit 0 # asked to build alone
export DUOSCOPE_PROGRESS=1
# The streamed-frame check finds the module's SSE probe in its linker map;
# the maps of the modules copied to dist/ stay in the build tree.
export DUOSCOPE_MAPS=build/modules/dist

unit_ms=$(speed_unit_ms)
create_limit=$(scaled_limit "$create_units" "$unit_ms")
check_limit=$(scaled_limit "$check_units" "$unit_ms")
echo "test-wine: speed unit $unit_ms ms ($calibration_loops loops of shell arithmetic):" \
  "limits $create_limit s to create the prefix, $check_limit s for the prefix check"
ensure_prefix
silence_limit=$(scaled_limit "$silence_factor" $((check_seconds * 1000)))
echo "test-wine: the conformance host may stay silent for $silence_limit s" \
  "($silence_factor times the prefix check, at least $limit_floor s)"
log=build/conformance_host.log
start=$SECONDS
status=0
run_watched_host "${args[@]}" || status=$?
summary=$(tr -d '\r' <"$log" | grep -E '^[0-9]+ (passed, [0-9]+ failed|not run under emulation)' | tail -n 1 || true)
echo "test-wine: ${summary:-no summary}; conformance host finished in $((SECONDS - start)) s, longest silence $longest_silence s, status $status"
exit $status
