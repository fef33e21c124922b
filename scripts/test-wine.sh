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

bench=build/modules/conformance_host/conformance_host.exe
prefix_check=build/modules/conformance_host/prefix_check.exe
modules=(dist/Tandemis.auf dist/Tandemis97.auf dist/Tandemis96.auf)

# Time limits, sized for the emulator on a busy machine: there the prefix
# check took 97 to 176 s, the conformance host 113 to 181 s and creating a
# prefix 164 to 210 s with 64-bit Wine, up to 410 s with 32-bit Wine.
create_limit=900
check_limit=600
host_limit=1200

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

# Runs a command on its own virtual X display within LIMIT seconds. The Wine
# server is stopped inside the X session, so nothing outlives Xvfb; SERVER_END
# is -k to kill it or -w to wait until it has saved the prefix and left.
in_x_session() {
  local limit=$1 server_end=$2 status=0
  shift 2
  # shellcheck disable=SC2016
  timeout "$limit" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash -c 'status=0
"$@" || status=$?
"$DUOSCOPE_WINESERVER" '"$server_end"' 2>/dev/null || true
exit $status' in_x "$@" || status=$?
  # After a time-out nothing inside could stop the server.
  "$wineserver" -k 2>/dev/null || true
  return $status
}

create_prefix() {
  echo "test-wine: creating the Wine prefix $WINEPREFIX with $prefix_maker"
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  local start=$SECONDS status=0
  in_x_session "$create_limit" -w "$prefix_maker" wineboot -i || status=$?
  echo "test-wine: prefix created in $((SECONDS - start)) s, status $status"
}

prefix_works() {
  local start=$SECONDS status=0
  in_x_session "$check_limit" -k "$wine" "$prefix_check" || status=$?
  echo "test-wine: prefix check finished in $((SECONDS - start)) s, status $status"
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

if [ $# -gt 0 ]; then
  args=("$@")
else
  seed=${DUOSCOPE_SEED:-$(date +%s)}
  args=(--seed "$seed" "${modules[@]}")
fi

ensure_prefix
log=build/conformance_host.log
start=$SECONDS
status=0
in_x_session "$host_limit" -k "$wine" "$bench" "${args[@]}" | tee "$log" || status=$?
summary=$(tr -d '\r' <"$log" | grep -E '^[0-9]+ (passed, [0-9]+ failed|not run under emulation)' | tail -n 1 || true)
echo "test-wine: ${summary:-no summary}; conformance host finished in $((SECONDS - start)) s, status $status"
exit $status
