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
# test-wine.sh finds out whether 32-bit programs run under an emulator and
# sets DUOSCOPE_EMULATED for the conformance host.
exec ./scripts/test-wine.sh --time-frames "$module"
