#!/usr/bin/env bash
# The native unit tests: every test binary under tests/, built against the
# simulated platform and run through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

make --no-print-directory native
[ -z "${DUOSCOPE_BUILD_ONLY:-}" ] || exit 0 # asked to build alone
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
ctest --preset native 2>&1 | tee "$out" || status=$?

# ctest closes with "N% tests passed, F tests failed out of T".
line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" |
  tail -n 1 || true)
if [ -z "$line" ]; then
  echo "test-native: ctest printed no result line" >&2
  exit 1
fi
failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
echo "native: $((total - failed)) passed, $failed failed"
exit "$status"
