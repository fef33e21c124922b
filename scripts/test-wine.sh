#!/usr/bin/env bash
# Runs the conformance host, our own Win32 program, under 32-bit Wine and
# Xvfb: it loads the three real module files and the broken builds and
# checks each one, then plays the kept fuzz inputs against each sound
# module (fuzz/, named relative to this folder, which Wine reaches through
# its drive Z: as it does the modules). The host's changes from inside each
# service of on_process and the pair given up and made again under a frame
# on screen are among those inputs (fuzz/corpus/<Module>/:
# seed-host-change-*-in-each-service, seed-remade-pair-*,
# seed-notifications-*), judged by the fuzz model, no longer a scripted
# play here. The work is shared out among several Wine processes side
# by side, each in its own copy of one prefix kept under build/ (its own
# Wine server, its own system colours), each with its own count line; the
# stage adds them up. The prefix is created on first use; a small program
# checks it beside the hosts, and should it fail, the prefix is created
# again and the hosts run once more.
#   test-wine.sh                      every check on the three modules
#   test-wine.sh --prefix             only create the prefix if it is missing
#   test-wine.sh ARGS...              one conformance host with these arguments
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

# Time limits. None is a fixed number of seconds: each is a number of
# speed units, and the unit is the time this machine takes for a fixed loop
# of shell arithmetic, single-threaded like the emulator and each Wine
# process. The unit is timed again every few seconds while the work it
# bounds runs, beside it, and each limit is held against the largest unit
# seen since the silence or the run it bounds began: a machine that grows
# busier after the start stretches its limits with it, and a hang still
# ends the stage, naming what hung.
# Measured on an 8-core machine running 32-bit programs under qemu-user,
# shared with other work (load 24 to 60), the unit sampled every 15 s beside
# the work: 0.2 to 2.7 s over a run of the four hosts; a prefix created in
# 228 s, at most 770 units of the unit beside it; a host's longest silence,
# its Wine start, 197 to 470 s, at most 340 units. Earlier, with the unit
# timed once at a quiet start (about 0.11 s), a prefix check took up to 900
# units and a prefix creation up to 3700. The limits, 5000 units of
# silence for a host, 5000 for the prefix check and 7000 for creating a
# prefix, leave 14 and 9 times the ratios seen beside the work, and still
# 5.5 and 1.9 times the worst seen with the unit timed once at a quiet
# start; the floor is for a machine so fast that a unit is lost in the
# time a process takes to start.
calibration_loops=20000
sample_every=15
create_units=7000
check_units=5000
silence_units=5000
limit_floor=120
# Processes the checks are shared out among, at most; fewer on a machine
# with fewer cores, where each Wine start would only add work.
max_hosts=4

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

# Speed units sampled so far, one "SECONDS UNIT_MS" a line, and the time of
# the last sample.
unit_samples=()
sampled_at=-1000

# Samples the unit when the last sample is older than sample_every seconds.
sample_unit() {
  if ((SECONDS - sampled_at >= sample_every)); then
    unit_samples+=("$SECONDS $(speed_unit_ms)")
    sampled_at=$SECONDS
  fi
}

# The largest unit sampled since SECONDS FROM, or the last one before it.
largest_unit_since() {
  local from=$1 sample at ms largest=0 before=0
  for sample in "${unit_samples[@]}"; do
    read -r at ms <<<"$sample"
    if ((at < from)); then
      before=$ms
    elif ((ms > largest)); then
      largest=$ms
    fi
  done
  echo $((largest > before ? largest : before))
}

# UNITS speed units of UNIT_MS, in whole seconds, at least the floor.
limit_seconds() {
  local seconds=$((($1 * $2 + 999) / 1000))
  echo $((seconds > limit_floor ? seconds : limit_floor))
}

# Runs a command on a virtual X display of its own, which Xvfb picks and
# names itself (so that sessions started at once never pick the same one),
# then ends the prefix's Wine server the SERVER_END way (-k to kill it, -w
# to wait until it has saved the prefix and left) and the X server.
x_session() {
  local server_end=$1 display_file xvfb display status=0
  shift
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" \
    >/dev/null 2>&1 &
  xvfb=$!
  while [ ! -s "$display_file" ] && kill -0 "$xvfb" 2>/dev/null; do
    sleep 0.2
  done
  display=$(head -n 1 "$display_file")
  rm -f "$display_file"
  if [ -z "$display" ]; then
    echo "test-wine: Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=:$display "$@" || status=$?
  "$wineserver" "$server_end" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  return $status
}

# The watched processes: each runs in a process group of its own (job
# control is on), so that stopping one stops its X server and emulated
# processes with it. For each: its name, its process id, the log whose
# growth counts as progress (none: its whole run is bounded), its limit in
# units, and when it last made progress.
set -m
watched=()
declare -A watch_pid watch_log watch_units watch_quiet_from watch_size \
  watch_hung watch_longest watch_ratio
watch() {
  local name=$1 pid=$2 log=$3 units=$4
  watched+=("$name")
  watch_pid[$name]=$pid
  watch_log[$name]=$log
  watch_units[$name]=$units
  watch_quiet_from[$name]=$SECONDS
  watch_size[$name]=-1
  watch_hung[$name]=""
  watch_longest[$name]=0
  watch_ratio[$name]=0
}

# Until every watched process has ended, samples the unit beside them and
# stops any that stays silent (or, without a log, runs) past its limit.
# WHAT_OF names a function that prints what a stopped process was doing.
watch_all() {
  local name size quiet unit limit alive
  while :; do
    alive=0
    sample_unit
    for name in "${watched[@]}"; do
      kill -0 "${watch_pid[$name]}" 2>/dev/null || continue
      alive=1
      if [ -n "${watch_log[$name]}" ]; then
        size=$(stat -c %s "${watch_log[$name]}" 2>/dev/null || echo 0)
        if [ "$size" != "${watch_size[$name]}" ]; then
          watch_size[$name]=$size
          watch_quiet_from[$name]=$SECONDS
        fi
      fi
      quiet=$((SECONDS - watch_quiet_from[$name]))
      unit=$(largest_unit_since "${watch_quiet_from[$name]}")
      limit=$(limit_seconds "${watch_units[$name]}" "$unit")
        # The longest silence of each, and its length in units, of the
      # largest unit sampled beside it.
      if ((quiet > watch_longest[$name])); then
        watch_longest[$name]=$quiet
        watch_ratio[$name]=$((quiet * 1000 / (unit > 0 ? unit : 1)))
      fi
      if ((quiet >= limit)); then
        watch_hung[$name]="$quiet s against a limit of $limit s (${watch_units[$name]} units of $unit ms)"
        kill -TERM -- "-${watch_pid[$name]}" 2>/dev/null || true
      fi
    done
    [ "$alive" = 1 ] || break
    sleep 1
  done
}

create_prefix() {
  echo "test-wine: creating the Wine prefix $WINEPREFIX with $prefix_maker"
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  local start=$SECONDS status=0 pid
  watched=()
  x_session -w "$prefix_maker" wineboot -i &
  pid=$!
  watch create "$pid" "" "$create_units"
  watch_all
  wait "$pid" || status=$?
  "$wineserver" -k 2>/dev/null || true
  if [ -n "${watch_hung[create]}" ]; then
    echo "test-wine: creating the Wine prefix hung: ${watch_hung[create]}" >&2
  fi
  echo "test-wine: prefix created in $((SECONDS - start)) s, status $status"
}

# The hosts' share of the work: the modules and the controls dealt out in
# turn among the processes, the host's checks of itself in the first.
declare -a host_args
share_work() {
  local count=$1 items=() i=0 item
  for item in "${modules[@]}"; do items+=("$item"); done
  for item in "${control_names[@]}"; do
    items+=("--control build/modules/broken/$item.auf")
  done
  ((count <= ${#items[@]})) || count=${#items[@]}
  host_args=()
  for ((i = 0; i < count; i++)); do
    host_args[i]="--seed $seed"
    ((i == 0)) || host_args[i]+=" --no-thunk-checks"
  done
  for ((i = 0; i < ${#items[@]}; i++)); do
    host_args[i % count]+=" ${items[i]}"
  done
}

# A copy of the prefix for one process: its registry, settings and files
# its own, the system libraries (1.2 GB of the 1.3 GB, never written once
# the prefix is made) hard links to the master's.
copy_prefix() {
  local from=$1 to=$2 shared
  rm -rf "$to"
  mkdir -p "$to"
  shared='\./drive_c/windows/(system32|syswow64|winsxs)(/.*)?'
  (cd "$from" && find . -mindepth 1 -regextype posix-extended ! -regex "$shared" \
    -print0 | tar --null --no-recursion -T - -cf -) | (cd "$to" && tar -xpf -)
  for shared in system32 syswow64 winsxs; do
    cp -a --link "$from/drive_c/windows/$shared" "$to/drive_c/windows/"
  done
}

# Starts the conformance host number N, with the arguments given, in its
# own copy of the prefix, its output in its log and each check's name in
# its progress file.
start_host() {
  local n=$1 copy=build/wine/prefix-$1
  shift
  copy_prefix "$WINEPREFIX" "$copy"
  : >"build/wine/host-$n.log"
  : >"build/wine/host-$n.progress"
  WINEPREFIX=$PWD/$copy x_session -k "$wine" "$bench" "$@" \
    >"build/wine/host-$n.log" 2>"build/wine/host-$n.progress" &
  watch "host-$n" "$!" "build/wine/host-$n.log" "$silence_units"
}

# The prefix check beside the hosts, in the prefix itself.
start_prefix_check() {
  (x_session -k "$wine" "$prefix_check" >build/wine/prefix-check.log 2>&1) &
  watch prefix-check "$!" "" "$check_units"
}

# The check a hung host was in, from its progress file.
check_in_progress() {
  local hung
  hung=$(grep -a '^running: ' "build/wine/host-$1.progress" | tail -n 1 | tr -d '\r')
  echo "${hung#running: }"
}

# Runs the prefix check and the hosts side by side, each with its own
# arguments (host_args), and waits for all. Sets check_status and the
# status of each host.
declare -A host_status
run_side_by_side() {
  local n status
  watched=()
  rm -rf build/wine
  mkdir -p build/wine
  start_prefix_check
  for n in "${!host_args[@]}"; do
    # shellcheck disable=SC2086 # the arguments hold no spaces
    start_host "$n" ${host_args[n]}
  done
  watch_all
  check_status=0
  wait "${watch_pid[prefix-check]}" || check_status=$?
  for n in "${!host_args[@]}"; do
    status=0
    wait "${watch_pid[host-$n]}" || status=$?
    host_status[$n]=$status
  done
}

# The counts of a host's log, as "PASSED FAILED NOT_RUN NOT_RUNNABLE"; empty
# when it printed none.
host_counts() {
  local line
  line=$(tr -d '\r' <"$1" | grep -E '^[0-9]+ passed, [0-9]+ failed' | tail -n 1 || true)
  [ -n "$line" ] || return 0
  sed -E 's/^([0-9]+) passed, ([0-9]+) failed(, ([0-9]+) not run under emulation)?(, ([0-9]+) not runnable here)?$/\1 \2 \4 \6/' <<<"$line" |
    awk '{ print $1, $2, $3 + 0, $4 + 0 }'
}

# Prints each host's log and counts, then the stage's sum; returns non-zero
# when any host failed a check, ended without its count, exited non-zero or
# hung.
report_hosts() {
  local n passed=0 failed=0 not_run=0 not_runnable=0 counts p f r h extra
  for n in "${!host_args[@]}"; do
    echo "== conformance host $n: ${host_args[n]}"
    tr -d '\r' <"build/wine/host-$n.log"
    counts=$(host_counts "build/wine/host-$n.log")
    extra=0
    if [ -n "${watch_hung[host-$n]}" ]; then
      echo "test-wine: conformance host $n hung: no output for ${watch_hung[host-$n]};" \
        "the check it was in: $(check_in_progress "$n")"
      extra=1
    elif [ -z "$counts" ]; then
      echo "test-wine: conformance host $n ended without its count (exit ${host_status[$n]})"
      extra=1
    fi
    read -r p f r h <<<"${counts:-0 0 0 0}"
    if [ "$extra" = 0 ] && [ "${host_status[$n]}" -ne 0 ] && [ "$f" = 0 ]; then
      echo "test-wine: conformance host $n exited with status ${host_status[$n]} without a failed check"
      extra=1
    fi
    echo "host $n: $p passed, $((f + extra)) failed, $r not run under emulation," \
      "$h not runnable here; longest silence ${watch_longest[host-$n]} s," \
      "${watch_ratio[host-$n]} units"
    passed=$((passed + p))
    failed=$((failed + f + extra))
    not_run=$((not_run + r))
    not_runnable=$((not_runnable + h))
  done
  stage_line="$passed passed, $failed failed"
  if [ "$DUOSCOPE_EMULATED" = 1 ] || [ "$not_run" -gt 0 ]; then
    stage_line+=", $not_run not run under emulation"
  fi
  [ "$not_runnable" = 0 ] || stage_line+=", $not_runnable not runnable here"
  [ "$failed" = 0 ]
}

# Units sampled while the stage ran: the spread the limits stand on.
report_units() {
  local sample at ms low=0 high=0
  for sample in "${unit_samples[@]}"; do
    read -r at ms <<<"$sample"
    ((low == 0 || ms < low)) && low=$ms
    ((ms > high)) && high=$ms
  done
  echo "test-wine: ${#unit_samples[@]} speed units sampled beside the work," \
    "$low to $high ms ($calibration_loops loops of shell arithmetic)"
}

if [ "${1:-}" = --prefix ]; then
  [ -d "$WINEPREFIX" ] || create_prefix
  report_units
  [ -d "$WINEPREFIX/drive_c" ]
  exit
fi

# Up to date with the tree (a no-op after `make modules`).
scripts/build.sh modules broken >/dev/null

if [ $# -gt 0 ]; then
  host_args=("$*")
else
  seed=${DUOSCOPE_SEED:-$(date +%s)}
  hosts=$(nproc)
  ((hosts <= max_hosts)) || hosts=$max_hosts
  share_work "$hosts"
fi
[ -z "${DUOSCOPE_BUILD_ONLY:-}" ] || exit 0 # asked to build alone
export DUOSCOPE_PROGRESS=1
# The streamed-frame check finds the module's SSE probe in its linker map;
# the maps of the modules copied to dist/ stay in the build tree.
export DUOSCOPE_MAPS=build/modules/dist

[ -d "$WINEPREFIX" ] || create_prefix
start=$SECONDS
run_side_by_side
if [ "$check_status" -ne 0 ]; then
  tr -d '\r' <build/wine/prefix-check.log
  echo "test-wine: the Wine prefix cannot run a 32-bit program that loads USER32 and GDI32" \
    "(${watch_hung[prefix-check]:-exit $check_status}); creating it again and running the hosts once more"
  create_prefix
  run_side_by_side
  if [ "$check_status" -ne 0 ]; then
    tr -d '\r' <build/wine/prefix-check.log
    echo "test-wine: a newly created Wine prefix still cannot run a 32-bit program that loads USER32 and GDI32 ($WINEPREFIX); giving up" >&2
    exit 1
  fi
fi
echo "test-wine: the prefix check passed in its own process beside the hosts"
if [ $# -gt 0 ]; then
  # One host run by hand: its output and its own exit status.
  tr -d '\r' <build/wine/host-0.log
  if [ -n "${watch_hung[host-0]}" ]; then
    echo "test-wine: the conformance host hung: no output for ${watch_hung[host-0]};" \
      "the check it was in: $(check_in_progress 0)" >&2
    exit 1
  fi
  exit "${host_status[0]}"
fi
status=0
report_hosts || status=$?
report_units
echo "test-wine: ${#host_args[@]} conformance hosts finished in $((SECONDS - start)) s"
echo "wine: $stage_line"
exit $status
