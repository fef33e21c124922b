#!/usr/bin/env bash
# The test command's verdict on a stage, over a table of exit statuses and
# logs: each row's log is written to a file, read back through the same
# functions run-tests.sh uses, and the verdict compared with the row's.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/stage-verdict.sh
source scripts/stage-verdict.sh

# exit status | the log (\n between lines) | the counts read | the verdict
CASES=(
  '0|native: 54 passed, 0 failed|54 passed, 0 failed|passed'
  '0|0 passed, 0 failed|0 passed, 0 failed|FAILED (passed nothing)'
  '0|old processors: 11735 passed, 2 failed|11735 passed, 2 failed|FAILED'
  '0|built\nall done|no count|FAILED (printed no count)'
  '0|2048 passed, 0 failed, 37 not run under emulation|2048 passed, 0 failed, 37 not run under emulation|passed'
  '0|2048 passed, 0 failed, 1 not runnable here|2048 passed, 0 failed, 1 not runnable here|passed'
  '0|9 passed, 0 failed, 4 not run under emulation, 1 not runnable here|9 passed, 0 failed, 4 not run under emulation, 1 not runnable here|passed'
  '0|0 passed, 0 failed, 12 not run under emulation|0 passed, 0 failed, 12 not run under emulation|FAILED (passed nothing)'
  '1|fuzz: 6 passed, 0 failed|6 passed, 0 failed|FAILED (exit 1)'
  '137|bench: 20 passed, 0 failed|20 passed, 0 failed|FAILED (exit 137)'
  '0|run a: 3 passed, 1 failed\nwine: 30 passed, 0 failed\r|30 passed, 0 failed|passed'
  '0|wine: 30 passed, 0 failed\nrun b: 3 passed, 1 failed|3 passed, 1 failed|FAILED'
  '0|10 passed, 10 failed|10 passed, 10 failed|FAILED'
)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
passed=0
failed=0
for row in "${CASES[@]}"; do
  IFS='|' read -r status text want_counts want_verdict <<<"$row"
  printf '%b\n' "$text" >"$log"
  counts=$(stage_counts "$log")
  verdict=$(stage_verdict "$status" "$counts")
  if [ "${counts:-no count}" = "$want_counts" ] && [ "$verdict" = "$want_verdict" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL exit $status, log '$text': read '${counts:-no count}; $verdict'," \
      "should be '$want_counts; $want_verdict'"
    failed=$((failed + 1))
  fi
done
# The command judges by these functions, not by a copy of its own.
if grep -qx 'source scripts/stage-verdict.sh' scripts/run-tests.sh &&
  ! grep -qE '^(stage_counts|stage_verdict)\(\)' scripts/run-tests.sh; then
  passed=$((passed + 1))
else
  echo "FAIL scripts/run-tests.sh does not judge stages by scripts/stage-verdict.sh"
  failed=$((failed + 1))
fi
echo "stage verdict: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
