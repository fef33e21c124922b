#!/usr/bin/env bash
# The three module files as a loader sees them: exports, imports, PE header
# fields and the absence of x87 code.
set -euo pipefail
cd "$(dirname "$0")/.."

make --no-print-directory modules
python3 scripts/check_modules.py dist
