#!/usr/bin/env bash
# Times the whole frame on the real platform: on_process of dist/Tandemis.auf
# in a 960 x 540 tool window under Wine, beside the floor a host cannot go
# below. Not part of the test command. Where 32-bit programs run under an
# emulator the timing would measure the emulator: the conformance host then
# only runs its untimed set-up and names what it left out.
#   time-frames.sh [MODULE.auf]
set -euo pipefail
cd "$(dirname "$0")/.."

module=${1:-dist/Tandemis.auf}
if [ -z "${DUOSCOPE_EMULATED:-}" ]; then
  # A binfmt_misc entry that hands i386 programs to qemu means emulation.
  for entry in /proc/sys/fs/binfmt_misc/*; do
    if grep -qs '^enabled' "$entry" && grep -qs '^interpreter .*qemu-i386' "$entry"; then
      export DUOSCOPE_EMULATED=1
    fi
  done
fi
exec ./scripts/test-wine.sh --time-frames "$module"
