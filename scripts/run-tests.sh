#!/usr/bin/env bash
# The whole test command: every stage below, in order, each one a script
# under scripts/. A stage that is missing or not executable stops the run
# before anything is built; a stage that prints no "N passed, N failed"
# line, or passes nothing, counts as failed. The first failed stage ends the
# run, since later stages would test stale builds; the run closes with one
# summary line per stage and a count of the stages.
set -euo pipefail
cd "$(dirname "$0")/.."

# Stage name, then its script. Adding a stage is adding its line here.
STAGES=(
  "native scripts/test-native.sh"
  "modules scripts/test-modules.sh"
  "old-processors scripts/test-old-processors.sh"
  "reproducible scripts/test-reproducible.sh"
  "package scripts/test-package.sh"
  "fuzz scripts/test-fuzz.sh"
  "bench scripts/test-bench.sh"
  "wine scripts/test-wine.sh"
)

missing=()
for entry in "${STAGES[@]}"; do
  read -r name script <<<"$entry"
  if [ ! -f "$script" ]; then
    missing+=("stage $name: $script does not exist")
  elif [ ! -x "$script" ]; then
    missing+=("stage $name: $script is not executable")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'run-tests: %s\n' "${missing[@]}" >&2
  exit 1
fi

./scripts/setup.sh test

logs=build/test-logs
mkdir -p "$logs"

# The stage's counts: its last "N passed, N failed" line, with the counts of
# checks left out under an emulator and of checks this processor or process
# cannot run, where the line carries them. Empty when the stage printed no
# count.
stage_counts() {
  local log=$1
  tr -d '\r' <"$log" |
    grep -oE '[0-9]+ passed, [0-9]+ failed(, [0-9]+ not run under emulation)?(, [0-9]+ not runnable here)?' |
    tail -n 1 || true
}

summary=()
stages_passed=0
stages_failed=0
stages_not_run=0
for entry in "${STAGES[@]}"; do
  read -r name script <<<"$entry"
  if [ "$stages_failed" -gt 0 ]; then
    summary+=("$name: not run after a failed stage")
    stages_not_run=$((stages_not_run + 1))
    continue
  fi
  echo "== $name ($script)"
  log=$logs/$name.log
  status=0
  "./$script" 2>&1 | tee "$log" || status=$?
  counts=$(stage_counts "$log")
  verdict=passed
  if [ "$status" -ne 0 ]; then
    verdict="FAILED (exit $status)"
  elif [ -z "$counts" ]; then
    verdict="FAILED (printed no count)"
  elif [[ "$counts" == "0 passed"* ]] || [[ "$counts" != *" 0 failed"* ]]; then
    verdict="FAILED"
  fi
  summary+=("$name: ${counts:-no count}; $verdict")
  if [ "$verdict" = passed ]; then
    stages_passed=$((stages_passed + 1))
  else
    stages_failed=$((stages_failed + 1))
  fi
done

echo "== summary (logs in $logs/)"
printf '%s\n' "${summary[@]}"
if [ "$stages_not_run" -gt 0 ]; then
  echo "stages: $stages_passed passed, $stages_failed failed," \
    "$stages_not_run skipped"
else
  echo "stages: $stages_passed passed, $stages_failed failed"
fi
[ "$stages_failed" -eq 0 ]
