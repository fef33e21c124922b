#!/usr/bin/env bash
# The whole test command: native unit tests against the simulated platform,
# the PE check of the modules, and every further stage that is present.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh test
make --no-print-directory modules
make --no-print-directory native

echo "== native unit tests"
ctest --preset native

echo "== module files"
python3 scripts/check_modules.py dist

for stage in test-reproducible test-package test-fuzz test-bench test-wine; do
  if [ -x "scripts/$stage.sh" ]; then
    echo "== $stage"
    "./scripts/$stage.sh"
  fi
done
echo "== all tests passed"
