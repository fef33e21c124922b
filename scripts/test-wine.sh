#!/usr/bin/env bash
# Runs the conformance host, our own Win32 program, under 32-bit Wine and Xvfb: it
# loads the three real module files and checks each one. One Wine process
# does all the work, in one prefix kept under build/ and created on first use.
#   test-wine.sh                      every check on the three modules
#   test-wine.sh ARGS...              the conformance host with these arguments
# DUOSCOPE_SEED fixes the seed of the random sequences (printed either way).
set -euo pipefail
cd "$(dirname "$0")/.."

bench=build/modules/conformance_host/conformance_host.exe
modules=(dist/Tandemis.auf dist/Tandemis97.auf dist/Tandemis96.auf)

wine=/usr/lib/wine/wine
[ -x "$wine" ] || wine=$(command -v wine || true)
if [ -z "$wine" ]; then
  echo "test-wine: no 32-bit Wine; run scripts/setup.sh test as root" >&2
  exit 1
fi
# Up to date with the tree (a no-op after `make modules`).
make --no-print-directory modules >/dev/null

export WINEPREFIX="$PWD/build/wine-prefix"
export WINEDEBUG=-all
# No .NET or HTML engine: their install dialogs would stop a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p build
[ -d "$WINEPREFIX" ] || echo "test-wine: creating the Wine prefix $WINEPREFIX"

if [ $# -gt 0 ]; then
  args=("$@")
else
  seed=${DUOSCOPE_SEED:-$(date +%s)}
  args=(--seed "$seed" "${modules[@]}")
fi

wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
export DUOSCOPE_WINE="$wine" DUOSCOPE_WINESERVER="$wineserver"

# The server is stopped inside the X session, so nothing outlives Xvfb.
in_x='status=0
"$DUOSCOPE_WINE" "$0" "$@" || status=$?
"$DUOSCOPE_WINESERVER" -k 2>/dev/null || true
exit $status'

start=$(date +%s)
status=0
timeout 900 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  bash -c "$in_x" "$bench" "${args[@]}" || status=$?
echo "test-wine: conformance host finished in $(( $(date +%s) - start )) s, status $status"
exit $status
