#!/usr/bin/env bash
# What the test command makes of one stage: its counts, read from its log,
# and its verdict, from those counts and its exit status. Sourced by
# run-tests.sh and by its test (tests/scripts/stage_verdict_test.sh), so
# that the test judges the very rule the command applies.
#   stage-verdict.sh EXIT_STATUS LOG   prints "COUNTS; VERDICT", exits 0
#                                      when the stage passed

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

# "passed", or "FAILED" with the reason: a stage passes only when it exited
# 0, printed a count, passed something and failed nothing. Checks not run
# or not runnable are shown in the counts but never make a stage pass.
stage_verdict() {
  local status=$1 counts=$2
  if [ "$status" -ne 0 ]; then
    echo "FAILED (exit $status)"
  elif [ -z "$counts" ]; then
    echo "FAILED (printed no count)"
  elif [[ "$counts" == "0 passed"* ]]; then
    echo "FAILED (passed nothing)"
  elif [[ "$counts" != *" passed, 0 failed"* ]]; then
    echo "FAILED"
  else
    echo passed
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  if [ $# -ne 2 ]; then
    echo "usage: stage-verdict.sh EXIT_STATUS LOG" >&2
    exit 2
  fi
  counts=$(stage_counts "$2")
  verdict=$(stage_verdict "$1" "$counts")
  echo "${counts:-no count}; $verdict"
  [ "$verdict" = passed ]
fi
