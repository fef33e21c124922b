#!/usr/bin/env bash
# make demo: runs Tandemis.auf in the conformance host on built-in sample frames,
# writes PNG screenshots of the real tool window to demo/ and prints the
# pointer messages a drag over the right image forwards to the partners.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test >/dev/null
mkdir -p demo
exec ./scripts/test-wine.sh --demo dist/Tandemis.auf demo
